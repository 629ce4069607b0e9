// The envelope index file's content (the format is told in store/maildir/maildir_index.h): its
// reader, and what the writer shares with it. Plain C++ with no Win32 in it, so that the reader,
// which takes a file any user can edit, builds natively for the sanitizers and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "index_record.h"
#include "store_records.h"

constexpr char INDEX_MAGIC[4] = {'M', 'D', 'I', 'X'};
constexpr std::uint32_t INDEX_VERSION = 2;
constexpr std::uint32_t INDEX_NO_LISTING = 0xFFFFFFFFu; // a folder whose listing is not kept
constexpr std::uint32_t INDEX_MAX_TEXT = 64 * 1024;

// The envelopes and the kept listings (listings[0] new/, [1] cur/) of an index file's content.
// False, whatever is left in them, unless it is a sound index of root in codePage: every
// length, count and name is checked against what the file and a message can hold.
bool ReadIndexContent(std::string_view content, std::uint32_t wantedCodePage,
                      const std::string &root, MdEnvelopeStore &envelopes,
                      MdFolderListing (&listings)[2]);
