// The library's one way to write a file whole.
#pragma once

#include <string>

enum class MdWrite {
    New,     // fails when a file of that name is there
    Replace, // replaces whatever file is there
};

// Writes data as the whole file at path; on failure no file of ours stays there. flush: waits
// until the system has written it to the disk. Each caller says why it does or does not:
// a Maildir delivery flushes before the rename that makes the message visible (a message seen
// must survive a crash); an index file is a cache whose checksum tells a torn one, and an
// attachment is a temporary copy for the caller, so neither waits for the disk.
bool WriteWholeFile(const std::string &path, const std::string &data, MdWrite mode, bool flush);
