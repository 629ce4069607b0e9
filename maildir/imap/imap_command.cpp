/*
 * Sends one tagged IMAP command and reads its answer, on a connection that carries one command at
 * a time. A command is a list of segments: AddString starts a new one where the server must agree
 * before a literal's bytes may go, and Run waits for "+" between segments. ReadResponse gathers
 * one whole response, which Run offers to the caller's handler first and otherwise to Absorb,
 * which keeps the client's capabilities and mailbox state current. Failures end in Fail, which
 * records the reason and returns false; where the place in the stream is no longer known, the
 * connection is dropped too.
 */
#include "imap/imap_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace imapwire {

namespace {

// A LITERAL- server takes non-synchronizing literals up to this size.
constexpr size_t LITERAL_MINUS_LIMIT = 4096;

// Replaces the whole set, so a capability missing from the newest list is gone. The cast to
// unsigned char is needed because toupper is undefined for negative values.
void SetCapabilities(ImapClient &c, const std::vector<std::string> &words)
{
    c.capabilities.clear();
    for (const std::string &w : words) {
        std::string upper = w;
        for (char &ch : upper)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        c.capabilities.insert(upper);
    }
}

// Runs of spaces give no empty words: "IDLE  MOVE" gives two. When no space is left, end is the
// text's size and pos passes it, which ends the loop.
std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

} // namespace

// A text with no sendable form only marks the command unsafe; Run then refuses it before a byte is
// sent.
void AddString(const ImapClient &c, Command &cmd, const std::string &text)
{
    ImapStringForm form;
    if (!ImapStringFormOf(text, &form)) {
        cmd.safe = false;
        return;
    }
    if (form == ImapStringForm::Quoted) {
        // Quoted straight into the command: the text may be a password.
        cmd.Add("\"");
        for (char ch : text) {
            if (ch == '"' || ch == '\\')
                cmd.segments.back().Append('\\');
            cmd.segments.back().Append(ch);
        }
        cmd.Add("\"");
        return;
    }
    // For "hello" the plus form is {5+} with the text in the same segment. Without it {5} ends the
    // segment and the text opens the next, which Run holds back until the server answers "+".
    bool plus =
        ImapHas(c, "LITERAL+") || (ImapHas(c, "LITERAL-") && text.size() <= LITERAL_MINUS_LIMIT);
    cmd.Add("{" + std::to_string(text.size()) + (plus ? "+}\r\n" : "}\r\n"));
    if (!plus)
        cmd.segments.emplace_back();
    cmd.Add(text);
}

// Makes server text fit for a one-line message. Without the cast, bytes from 0x80 up could count
// as negative and be blanked as control characters.
std::string Clean(const std::string &text)
{
    std::string out = text.substr(0, 300);
    for (char &ch : out)
        if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7F)
            ch = ' ';
    return out;
}

// Resets what belongs to the session. The failure, detail and netStatus fields stay, so the caller
// can still read why the connection ended.
void Drop(ImapClient &c)
{
    NetClose(c.net);
    NetClearDeadline(c.net);
    c.loggedIn = false;
    c.idling = false;
    c.qresync = false;
    c.selected.clear();
}

// With drop false the connection stays usable, which is right only when nothing was sent or the
// command's tagged answer has been read. A text longer than detail is cut.
bool Fail(ImapClient &c, ImapFailure failure, const std::string &text, bool drop)
{
    c.failure = failure;
    snprintf(c.detail, sizeof c.detail, "%s", text.c_str());
    if (drop)
        Drop(c);
    return false;
}

// Always drops the connection: after a failed read or write nobody knows where the next response
// starts.
bool NetFail(ImapClient &c, NetStatus status)
{
    c.netStatus = status;
    ImapFailure failure = ImapFailure::Network;
    if (status == NetStatus::TooLong)
        failure = ImapFailure::Malformed;
    else if (status == NetStatus::CertUntrusted || status == NetStatus::CertExpired ||
             status == NetStatus::CertWrongName || status == NetStatus::CertPinMismatch)
        failure = ImapFailure::Certificate;
    return Fail(c, failure, NetStatusText(status), true);
}

bool Malformed(ImapClient &c)
{
    return Fail(c, ImapFailure::Malformed, "The server's answer is not IMAP as expected.", true);
}

bool Send(ImapClient &c, std::string_view data)
{
    NetStatus status = NetWrite(c.net, data);
    return status == NetStatus::Ok || NetFail(c, status);
}

// Loops because a literal is followed by more of the same response: a line ending in {5}, then
// five bytes, then another line that may announce a further literal.
bool ReadResponse(ImapClient &c, size_t limit, std::string *wire, ImapResponse *response)
{
    wire->clear();
    std::string line;
    for (;;) {
        // A line may take what the response has left; the whole is bounded, not each line.
        if (limit - wire->size() < 2)
            return Malformed(c);
        NetStatus status = NetReadLine(c.net, limit - wire->size() - 2, &line);
        if (status == NetStatus::TooLong)
            return Malformed(c);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
        wire->append(line);
        wire->append("\r\n");
        std::uint64_t size = 0;
        if (!LiteralAtLineEnd(line, &size))
            break;
        // Compared as 64 bits before the cast to size_t. It also keeps wire within limit, so the
        // subtractions above cannot wrap.
        if (size > limit - wire->size())
            return Malformed(c);
        status = NetReadExact(c.net, static_cast<size_t>(size), wire);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
    }
    if (!ParseImapResponse(*wire, response))
        return Malformed(c);
    return true;
}

// Walks the buffered bytes as ReadResponse would, but consumes nothing. With {5} announced and
// three bytes behind it the answer is false, as reading would have to wait for the network.
bool ResponseBuffered(const ImapClient &c)
{
    std::string_view rest = NetBuffered(c.net);
    for (;;) {
        size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return false;
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        rest.remove_prefix(end + 1);
        std::uint64_t size = 0;
        if (!LiteralAtLineEnd(line, &size))
            return true;
        if (size > rest.size())
            return false;
        rest.remove_prefix(static_cast<size_t>(size));
    }
}

void Absorb(ImapClient &c, const ImapResponse &r)
{
    // Comes before the tag check, so codes in a tagged answer count as well as those in untagged
    // ones.
    if (!r.status.empty()) {
        std::uint32_t n = 0;
        std::uint64_t n64 = 0;
        if (r.code == "CAPABILITY")
            SetCapabilities(c, Words(r.codeArgs));
        else if (r.code == "UIDVALIDITY" && ParseImapNumber(r.codeArgs, &n))
            c.mailbox.uidValidity = n;
        else if (r.code == "UIDNEXT" && ParseImapNumber(r.codeArgs, &n))
            c.mailbox.uidNext = n;
        else if (r.code == "HIGHESTMODSEQ" && ParseImapNumber64(r.codeArgs, &n64))
            c.mailbox.highestModSeq = n64;
        else if (r.code == "READ-ONLY")
            c.mailbox.readOnly = true;
        return;
    }
    if (r.tag != "*")
        return;
    if (r.keyword == "CAPABILITY") {
        std::vector<std::string> words;
        for (const ImapValue &v : r.values)
            if (v.IsText())
                words.push_back(v.text);
        SetCapabilities(c, words);
    } else if (r.hasNumber && r.keyword == "EXISTS") {
        // A repeated EXISTS with the same count is no news and leaves changed and folderTold
        // alone.
        if (r.number != c.mailbox.exists) {
            c.changed = true;
            ++c.folderTold;
        }
        c.mailbox.exists = r.number;
    } else if (r.hasNumber && r.keyword == "EXPUNGE") {
        // Every later message moves down one: the count is what a walk is checked against.
        if (c.mailbox.exists > 0)
            --c.mailbox.exists;
        c.changed = true;
        ++c.folderTold;
    } else if (r.keyword == "VANISHED") {
        // Without (EARLIER) each UID was in the folder until now, as for EXPUNGE. A set that
        // cannot be read leaves the count high, which only makes a search look further.
        std::vector<std::uint32_t> uids;
        const bool now = !r.values.empty() && r.values[0].kind == ImapValue::Atom;
        // The count is unsigned, so the subtraction stops at zero: four UIDs against a count of
        // three leave 0 instead of wrapping.
        if (now && ParseImapSequenceSet(r.values[0].text,
                                        static_cast<size_t>(c.mailbox.exists) + 1, &uids))
            c.mailbox.exists -=
                std::min<std::uint32_t>(c.mailbox.exists, static_cast<std::uint32_t>(uids.size()));
        c.changed = true;
        if (now)
            ++c.folderTold;
    } else if (r.hasNumber && r.keyword == "FETCH") {
        c.changed = true;
    }
}

// A handler returning true has taken the response, and Absorb then never sees it. A timeoutMs of 0
// means the client's own limit.
bool Run(ImapClient &c, const Command &cmd, const char *what, const Handler &handler, size_t limit,
         ImapResponse *tagged, unsigned timeoutMs)
{
    if (!cmd.safe)
        return Fail(c, ImapFailure::Unsafe,
                    std::string("A text for ") + what + " cannot be sent to the server.", false);
    if (c.net.s == INVALID_SOCKET)
        return NetFail(c, NetStatus::Closed);
    c.failure = ImapFailure::None;
    c.detail[0] = '\0';
    // Made once, ahead of the loops, so one time limit spans all the segments and the answer.
    CallDeadline deadline(c, timeoutMs != 0 ? timeoutMs : c.callTimeoutMs);
    std::string tag = "Q" + std::to_string(c.nextTag++);
    std::string wire;
    ImapResponse r;
    for (size_t i = 0; i < cmd.segments.size(); ++i) {
        bool last = i + 1 == cmd.segments.size();
        SecretText data;
        // Room for the tag, a space and the line end, so the buffer need not grow: "Q7" with a
        // 10-byte segment takes 15. The segment may hold a password, hence SecretText, wiped on
        // each turn.
        data.Reserve(tag.size() + cmd.segments[i].size() + 3);
        if (i == 0) {
            data.Append(tag);
            data.Append(' ');
        }
        data.Append(cmd.segments[i].view());
        if (last)
            data.Append("\r\n");
        if (!Send(c, data))
            return false;
        if (last)
            break;
        // The server asks for the literal (or refuses the command).
        for (;;) {
            if (!ReadResponse(c, limit, &wire, &r))
                return false;
            if (r.tag == "+")
                break;
            // Any tagged answer here ends the command before its literal was sent, so the
            // connection stays in step and is kept.
            if (r.tag == tag)
                return Fail(c, ImapFailure::Refused,
                            std::string("The server refused ") + what + ": " + Clean(r.text),
                            false);
            if (r.tag != "*")
                return Malformed(c);
            if (!handler || !handler(r))
                Absorb(c, r);
        }
    }
    for (;;) {
        if (!ReadResponse(c, limit, &wire, &r))
            return false;
        if (r.tag == "*") {
            // BYE goes past the handler. If no tagged answer follows, the next read fails and
            // reports the lost connection.
            if (r.status == "BYE") {
                // The tagged answer may still come; the connection ends after it.
                Absorb(c, r);
                continue;
            }
            if (!handler || !handler(r))
                Absorb(c, r);
            continue;
        }
        // Another command's tag, or a "+" when nothing is left to send, means the two sides are
        // out of step.
        if (r.tag != tag)
            return Malformed(c);
        // Runs before the status is judged, so codes that come with a NO or BAD are taken in too.
        Absorb(c, r);
        if (tagged != nullptr)
            *tagged = r;
        if (r.status == "OK")
            return true;
        if (r.status != "NO" && r.status != "BAD")
            return Malformed(c);
        return Fail(c, ImapFailure::Refused,
                    std::string("The server refused ") + what + ": " + Clean(r.text), false);
    }
}

} // namespace imapwire
