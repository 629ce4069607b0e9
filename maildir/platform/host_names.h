// Names made from this computer: its host name, and Maildir unique names (which sending also
// uses for the Message-ID).
#pragma once

#include <cstdint>
#include <string>

// Letters, digits, '.', '-' and '_' of text: a safe local part or host name.
std::string TameName(const char *text);
// The computer's DNS host name, tamed; "localhost" when there is none.
std::string HostName();
// A Maildir unique name: seconds, microseconds, process, sequence, host.
std::string NewUniqueName(std::int64_t seconds);
