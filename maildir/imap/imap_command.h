// The IMAP client's command runner, shared by its files (imap_client.cpp, imap_folder.cpp):
// commands built with safe strings, sent under a new tag, their responses read within bounds
// and parsed, and failures recorded in the client.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imap/imap_client.h"
#include "core/secret_text.h"

namespace imapwire {

// A sequence set in one command stays below this, so no server's line limit is reached.
constexpr size_t MAX_SET_TEXT = 4000;

// A command as sent: after every segment but the last the server must ask for more ("+").
// Held as secrets: a login's password is among them, and no command leaves a copy behind.
struct Command {
    std::vector<SecretText> segments{SecretText()};
    bool safe = true;

    void Add(std::string_view text) { segments.back().Append(text); }
};

// Adds text as a quoted string, or as a literal when it cannot be quoted; a text that cannot
// be sent at all (a NUL) makes the command unsafe, and Run refuses it.
void AddString(const ImapClient &c, Command &cmd, const std::string &text);

// Server text for the user: control characters as spaces, cut to fit.
std::string Clean(const std::string &text);
// Ends the connection and what depended on it.
void Drop(ImapClient &c);
// Records the failure (and drops the connection when asked); always false.
bool Fail(ImapClient &c, ImapFailure failure, const std::string &text, bool drop);
bool NetFail(ImapClient &c, NetStatus status);
bool Malformed(ImapClient &c);
bool Send(ImapClient &c, std::string_view data);
// One whole response (its lines and literals) of at most limit bytes.
bool ReadResponse(ImapClient &c, size_t limit, std::string *wire, ImapResponse *response);
// What every response tells, whoever asked: capabilities, the folder's state, changes.
void Absorb(ImapClient &c, const ImapResponse &r);

// Bounds everything from here to the guard's end to ms, unless an outer guard bounds it already.
class CallDeadline {
public:
    CallDeadline(ImapClient &c, unsigned ms) : c_(c), mine_(!c.net.hasDeadline)
    {
        if (mine_)
            NetSetDeadline(c.net, ms);
    }
    ~CallDeadline()
    {
        if (mine_)
            NetClearDeadline(c_.net);
    }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

private:
    ImapClient &c_;
    bool mine_;
};

// Whether a whole response (its lines and literals) is received already, so that reading it
// cannot wait.
bool ResponseBuffered(const ImapClient &c);

using Handler = std::function<bool(const ImapResponse &)>; // true: the handler took it

// Sends cmd under a new tag and reads up to its tagged answer, each response of at most limit
// bytes, all within timeoutMs (0: the client's callTimeoutMs). Untagged responses go to
// handler, then to Absorb. True for OK; NO and BAD fail as Refused with what.
bool Run(ImapClient &c, const Command &cmd, const char *what, const Handler &handler = nullptr,
         size_t limit = IMAP_MAX_RESPONSE, ImapResponse *tagged = nullptr, unsigned timeoutMs = 0);

} // namespace imapwire
