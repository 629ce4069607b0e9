// The envelope index: parsed envelopes of one Maildir kept between sessions, in the user's
// local application data ("Kestrune\Maildir MAPI\index-<hash of the Maildir path>.dat"),
// never inside the Maildir. A missing, damaged or foreign file is ignored and written anew.
//
// It also keeps the listings of new/ and cur/ that could be trusted, with the folder times they
// were made at, so a later session lists a folder only when it changed since.
//
// Format (little-endian): "MDIX", version, ANSI code page, entry count, payload size, FNV-1a
// checksum of the payload (six 32-bit words); payload: the Maildir path, then per entry the
// id, size (64 bits), last write time (64 bits), attachment count (32 bits), author, author
// address and subject; then for new/ and for cur/: the folder's last write time (64 bits) and
// a file count (32 bits; all ones: no listing kept) followed per file by its name, size and
// last write time. Each text is a 32-bit length and its bytes.
#pragma once

#include <string>

struct MdMailbox;

// The index file for a Maildir; "" when there is no local application data folder.
std::string IndexPathFor(const std::string &maildir);

// Fills box.envelopes and the kept listings from box.indexPath. False (all left empty) when the
// file is missing or not a sound index of this Maildir in the current code page.
bool LoadEnvelopeIndex(MdMailbox &box);
// Writes the envelopes of the messages now in the walk and the trusted listings, through a
// temporary file replaced in one step. Clears box.envelopesChanged on success.
bool SaveEnvelopeIndex(MdMailbox &box);
