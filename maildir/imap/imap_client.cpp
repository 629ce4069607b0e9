#include "imap_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "sasl.h"

namespace {

// A sequence set in one command stays below this, so no server's line limit is reached.
constexpr size_t MAX_SET_TEXT = 4000;
// A LITERAL- server takes non-synchronizing literals up to this size.
constexpr size_t LITERAL_MINUS_LIMIT = 4096;

// A command as sent: after every segment but the last the server must ask for more ("+").
struct Command {
    std::vector<std::string> segments{std::string()};
    bool safe = true;

    void Add(const std::string &text) { segments.back() += text; }
};

void AddString(const ImapClient &c, Command &cmd, const std::string &text)
{
    ImapStringForm form;
    if (!ImapStringFormOf(text, &form)) {
        cmd.safe = false;
        return;
    }
    if (form == ImapStringForm::Quoted) {
        cmd.Add(ImapQuoted(text));
        return;
    }
    bool plus = ImapHas(c, "LITERAL+") ||
                (ImapHas(c, "LITERAL-") && text.size() <= LITERAL_MINUS_LIMIT);
    cmd.Add("{" + std::to_string(text.size()) + (plus ? "+}\r\n" : "}\r\n"));
    if (!plus)
        cmd.segments.emplace_back();
    cmd.Add(text);
}

// Server text for the user: control characters as spaces, cut to fit.
std::string Clean(const std::string &text)
{
    std::string out = text.substr(0, 300);
    for (char &ch : out)
        if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7F)
            ch = ' ';
    return out;
}

void Drop(ImapClient &c)
{
    NetClose(c.net);
    c.loggedIn = false;
    c.idling = false;
    c.selected.clear();
}

bool Fail(ImapClient &c, ImapFailure failure, const std::string &text, bool drop)
{
    c.failure = failure;
    snprintf(c.detail, sizeof c.detail, "%s", text.c_str());
    if (drop)
        Drop(c);
    return false;
}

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

bool Send(ImapClient &c, const std::string &data)
{
    NetStatus status = NetWrite(c.net, data);
    return status == NetStatus::Ok || NetFail(c, status);
}

// One whole response (its lines and literals) of at most limit bytes.
bool ReadResponse(ImapClient &c, size_t limit, std::string *wire, ImapResponse *response)
{
    wire->clear();
    std::string line;
    for (;;) {
        NetStatus status = NetReadLine(c.net, IMAP_MAX_LINE, &line);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
        if (line.size() + 2 > limit - wire->size())
            return Malformed(c);
        wire->append(line);
        wire->append("\r\n");
        std::uint64_t size = 0;
        if (!LiteralAtLineEnd(line, &size))
            break;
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

// What every response tells, whoever asked: capabilities, the folder's state, changes.
void Absorb(ImapClient &c, const ImapResponse &r)
{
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
        if (r.number != c.mailbox.exists)
            c.changed = true;
        c.mailbox.exists = r.number;
    } else if ((r.hasNumber && (r.keyword == "EXPUNGE" || r.keyword == "FETCH")) ||
               r.keyword == "VANISHED") {
        c.changed = true;
    }
}

using Handler = std::function<bool(const ImapResponse &)>; // true: the handler took it

// Sends cmd under a new tag and reads up to its tagged answer. Untagged responses go to
// handler, then to Absorb. True for OK; NO and BAD fail as Refused with what.
bool Run(ImapClient &c, const Command &cmd, const char *what, const Handler &handler = nullptr,
         size_t limit = IMAP_MAX_RESPONSE, ImapResponse *tagged = nullptr)
{
    if (!cmd.safe)
        return Fail(c, ImapFailure::Unsafe, std::string("A text for ") + what +
                                                " cannot be sent to the server.", false);
    if (c.net.s == INVALID_SOCKET)
        return NetFail(c, NetStatus::Closed);
    c.failure = ImapFailure::None;
    c.detail[0] = '\0';
    std::string tag = "Q" + std::to_string(c.nextTag++);
    std::string wire;
    ImapResponse r;
    for (size_t i = 0; i < cmd.segments.size(); ++i) {
        bool last = i + 1 == cmd.segments.size();
        std::string data = (i == 0 ? tag + " " : std::string()) + cmd.segments[i];
        if (last)
            data += "\r\n";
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
            if (r.status == "BYE") {
                // The tagged answer may still come; the connection ends after it.
                Absorb(c, r);
                continue;
            }
            if (!handler || !handler(r))
                Absorb(c, r);
            continue;
        }
        if (r.tag != tag)
            return Malformed(c);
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

bool Capability(ImapClient &c)
{
    Command cmd;
    cmd.Add("CAPABILITY");
    return Run(c, cmd, "the capability list");
}

bool Login(ImapClient &c, const ImapAccount &account)
{
    Command cmd;
    if (ImapHas(c, "AUTH=PLAIN")) {
        std::string payload;
        if (!SaslPlainMessage(account.user, account.password, &payload))
            return Fail(c, ImapFailure::Unsafe, "The user name or password cannot be sent.", true);
        if (ImapHas(c, "SASL-IR")) {
            cmd.Add("AUTHENTICATE PLAIN " + payload);
        } else {
            cmd.Add("AUTHENTICATE PLAIN\r\n");
            cmd.segments.push_back(payload);
        }
    } else if (ImapHas(c, "LOGINDISABLED")) {
        return Fail(c, ImapFailure::Login,
                    "The server does not allow logging in on this connection.", true);
    } else {
        cmd.Add("LOGIN ");
        AddString(c, cmd, account.user);
        cmd.Add(" ");
        AddString(c, cmd, account.password);
    }
    ImapResponse tagged;
    if (!Run(c, cmd, "the login", nullptr, IMAP_MAX_RESPONSE, &tagged)) {
        if (c.failure == ImapFailure::Refused) {
            std::string text = "The server refused the user name or password: " +
                               Clean(tagged.text.empty() ? std::string(c.detail) : tagged.text);
            return Fail(c, ImapFailure::Login, text, true);
        }
        return false;
    }
    c.loggedIn = true;
    // The login's answer may name the capabilities; else ask, as they may have changed.
    if (tagged.code != "CAPABILITY")
        return Capability(c);
    return true;
}

void SplitForCommands(const std::vector<std::uint32_t> &uids, std::vector<std::string> *sets)
{
    std::vector<std::uint32_t> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sets->clear();
    size_t start = 0;
    while (start < sorted.size()) {
        // Grow the chunk while its set text stays short.
        size_t end = std::min(sorted.size(), start + 500);
        std::vector<std::uint32_t> part(sorted.begin() + start, sorted.begin() + end);
        std::string text = ImapSequenceSet(part);
        while (text.size() > MAX_SET_TEXT && part.size() > 1) {
            part.resize(part.size() / 2);
            text = ImapSequenceSet(part);
        }
        // Long runs of consecutive UIDs make short sets: take more while it stays short.
        while (start + part.size() < sorted.size() && text.size() < MAX_SET_TEXT / 2) {
            size_t more = std::min(sorted.size(), start + part.size() * 2);
            std::vector<std::uint32_t> bigger(sorted.begin() + start, sorted.begin() + more);
            std::string biggerText = ImapSequenceSet(bigger);
            if (biggerText.size() > MAX_SET_TEXT)
                break;
            part.swap(bigger);
            text.swap(biggerText);
        }
        sets->push_back(text);
        start += part.size();
    }
}

const ImapValue *FetchItemStarting(const ImapValue &fetch, const char *prefix)
{
    size_t length = strlen(prefix);
    for (size_t i = 0; i + 1 < fetch.items.size(); i += 2) {
        const ImapValue &name = fetch.items[i];
        if (name.kind != ImapValue::Atom || name.text.size() < length)
            continue;
        bool same = true;
        for (size_t k = 0; k < length && same; ++k)
            same = toupper(static_cast<unsigned char>(name.text[k])) == prefix[k];
        if (same)
            return &fetch.items[i + 1];
    }
    return nullptr;
}

bool HasSeen(const ImapValue *flags)
{
    if (flags == nullptr || flags->kind != ImapValue::List)
        return false;
    for (const ImapValue &f : flags->items) {
        if (f.text.size() == 5) {
            std::string upper = f.text;
            for (char &ch : upper)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            if (upper == "\\SEEN")
                return true;
        }
    }
    return false;
}

bool SearchUids(ImapClient &c, const char *criteria, std::vector<std::uint32_t> *uids)
{
    uids->clear();
    bool bad = false;
    Command cmd;
    cmd.Add(std::string("UID SEARCH ") + criteria);
    bool ok = Run(c, cmd, "the search", [&](const ImapResponse &r) {
        if (r.keyword != "SEARCH" || r.hasNumber)
            return false;
        for (const ImapValue &v : r.values) {
            std::uint32_t uid = 0;
            if (v.kind != ImapValue::Atom || !ParseImapNumber(v.text, &uid) || uid == 0)
                bad = true;
            else
                uids->push_back(uid);
        }
        return true;
    });
    if (ok && bad)
        return Malformed(c);
    std::sort(uids->begin(), uids->end());
    uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
    return ok;
}

} // namespace

bool ImapHas(const ImapClient &client, const char *capability)
{
    return client.capabilities.count(capability) != 0;
}

bool ImapOpen(ImapClient &c, const ImapAccount &account)
{
    Drop(c);
    c.capabilities.clear();
    c.mailbox = ImapMailboxState();
    c.failure = ImapFailure::None;
    c.netStatus = NetStatus::Ok;
    c.detail[0] = '\0';
    NetStatus status = NetConnect(c.net, account.host, account.port, account.timeoutMs);
    if (status != NetStatus::Ok)
        return NetFail(c, status);
    if (account.security == ImapSecurity::Tls) {
        status = NetStartTls(c.net, account.pinSha256);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
    }
    std::string wire;
    ImapResponse greeting;
    if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &greeting))
        return false;
    if (greeting.tag != "*" || (greeting.status != "OK" && greeting.status != "PREAUTH")) {
        if (greeting.status == "BYE")
            return Fail(c, ImapFailure::Refused,
                        "The server refused the connection: " + Clean(greeting.text), true);
        return Malformed(c);
    }
    Absorb(c, greeting);
    if (c.capabilities.empty() && !Capability(c))
        return false;
    if (account.security == ImapSecurity::StartTls) {
        if (greeting.status == "PREAUTH" || !ImapHas(c, "STARTTLS"))
            return Fail(c, ImapFailure::Network,
                        "The server does not offer a secure connection (STARTTLS).", true);
        Command cmd;
        cmd.Add("STARTTLS");
        if (!Run(c, cmd, "a secure connection")) {
            Drop(c);
            return false;
        }
        status = NetStartTls(c.net, account.pinSha256);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
        // What was said before TLS does not count.
        c.capabilities.clear();
        if (!Capability(c))
            return false;
    }
    if (greeting.status == "PREAUTH") {
        c.loggedIn = true;
        return true;
    }
    return Login(c, account);
}

void ImapLogout(ImapClient &c)
{
    if (c.net.s != INVALID_SOCKET && !c.idling) {
        // A short wait: the answer changes nothing.
        c.net.timeoutMs = std::min(c.net.timeoutMs, 2000u);
        Command cmd;
        cmd.Add("LOGOUT");
        Run(c, cmd, "the logout");
    }
    Drop(c);
}

bool ImapSelect(ImapClient &c, const std::string &folder, bool readOnly)
{
    c.mailbox = ImapMailboxState();
    c.selected.clear();
    Command cmd;
    cmd.Add(readOnly ? "EXAMINE " : "SELECT ");
    AddString(c, cmd, folder);
    // The folder's HIGHESTMODSEQ then tells a later session whether anything changed.
    if (ImapHas(c, "CONDSTORE"))
        cmd.Add(" (CONDSTORE)");
    if (!Run(c, cmd, "the folder"))
        return false;
    if (c.mailbox.uidValidity == 0)
        return Malformed(c);
    c.mailbox.readOnly = c.mailbox.readOnly || readOnly;
    c.selected = folder;
    c.changed = false;
    return true;
}

bool ImapSearchUnseen(ImapClient &c, std::vector<std::uint32_t> *uids)
{
    return SearchUids(c, "UNSEEN", uids);
}

bool ImapSearchAll(ImapClient &c, std::vector<std::uint32_t> *uids)
{
    return SearchUids(c, "ALL", uids);
}

bool ImapFetchEnvelopes(ImapClient &c, const std::vector<std::uint32_t> &uids,
                        const std::function<void(ImapEnvelope &&)> &found)
{
    std::vector<std::string> sets;
    SplitForCommands(uids, &sets);
    for (const std::string &set : sets) {
        bool bad = false;
        Command cmd;
        cmd.Add("UID FETCH " + set +
                " (UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT "
                "DATE MESSAGE-ID CONTENT-TYPE CONTENT-DISPOSITION)])");
        bool ok = Run(c, cmd, "the message list", [&](const ImapResponse &r) {
            if (r.keyword != "FETCH" || !r.hasNumber || r.values.size() != 1)
                return false;
            const ImapValue &fetch = r.values[0];
            const ImapValue *uid = FetchItem(fetch, "UID");
            const ImapValue *headers = FetchItemStarting(fetch, "BODY[HEADER.FIELDS");
            const ImapValue *structure = FetchItem(fetch, "BODYSTRUCTURE");
            if (headers == nullptr && structure == nullptr)
                return false; // someone else's flag change
            ImapEnvelope e;
            if (uid == nullptr || !ParseImapNumber(uid->text, &e.uid) || headers == nullptr ||
                structure == nullptr) {
                bad = true;
                return true;
            }
            e.headers = headers->text; // NIL: no such fields
            e.seen = HasSeen(FetchItem(fetch, "FLAGS"));
            const ImapValue *date = FetchItem(fetch, "INTERNALDATE");
            if (date != nullptr && date->kind == ImapValue::String)
                e.hasInternalDate = ParseImapDate(date->text, &e.internalDate);
            if (!CountAttachments(*structure, &e.attachmentCount)) {
                bad = true;
                return true;
            }
            found(std::move(e));
            return true;
        });
        if (!ok)
            return false;
        if (bad)
            return Malformed(c);
    }
    return true;
}

bool ImapFetchMessage(ImapClient &c, std::uint32_t uid, std::string *message, bool *missing)
{
    *missing = true;
    message->clear();
    bool bad = false;
    Command cmd;
    cmd.Add("UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])");
    bool ok = Run(
        c, cmd, "the message",
        [&](const ImapResponse &r) {
            if (r.keyword != "FETCH" || !r.hasNumber || r.values.size() != 1)
                return false;
            const ImapValue *body = FetchItem(r.values[0], "BODY[]");
            const ImapValue *got = FetchItem(r.values[0], "UID");
            std::uint32_t n = 0;
            if (body == nullptr)
                return false;
            if (got == nullptr || !ParseImapNumber(got->text, &n) || body->kind == ImapValue::List) {
                bad = true;
                return true;
            }
            if (n != uid)
                return false;
            *message = body->text;
            *missing = false;
            return true;
        },
        IMAP_MAX_MESSAGE + 4096);
    if (ok && bad)
        return Malformed(c);
    return ok;
}

bool ImapMarkSeen(ImapClient &c, std::uint32_t uid)
{
    Command cmd;
    cmd.Add("UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (\\Seen)");
    return Run(c, cmd, "marking the message read");
}

bool ImapFindSpecialFolder(ImapClient &c, const char *attribute, const char *fallback,
                           std::string *folder)
{
    folder->clear();
    std::string special, named;
    bool bad = false;
    Command cmd;
    cmd.Add("LIST \"\" \"*\"");
    bool ok = Run(c, cmd, "the folder list", [&](const ImapResponse &r) {
        if (r.keyword != "LIST")
            return false;
        if (r.values.size() < 3 || r.values[0].kind != ImapValue::List ||
            !r.values[2].IsText()) {
            bad = true;
            return true;
        }
        const std::string &name = r.values[2].text;
        for (const ImapValue &a : r.values[0].items) {
            std::string upper = a.text, want = attribute;
            for (char &ch : upper)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            for (char &ch : want)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            if (upper == want && special.empty())
                special = name;
        }
        if (name == fallback)
            named = name;
        return true;
    });
    if (!ok)
        return false;
    if (bad)
        return Malformed(c);
    *folder = !special.empty() ? special : named;
    return true;
}

bool ImapMoveMessage(ImapClient &c, std::uint32_t uid, const std::string &folder)
{
    std::string id = std::to_string(uid);
    if (ImapHas(c, "MOVE")) {
        Command move;
        move.Add("UID MOVE " + id + " ");
        AddString(c, move, folder);
        return Run(c, move, "moving the message");
    }
    Command copy;
    copy.Add("UID COPY " + id + " ");
    AddString(c, copy, folder);
    if (!Run(c, copy, "copying the message"))
        return false;
    Command flag;
    flag.Add("UID STORE " + id + " +FLAGS.SILENT (\\Deleted)");
    if (!Run(c, flag, "removing the message"))
        return false;
    if (!ImapHas(c, "UIDPLUS"))
        return true; // the copy is there; the original waits with \Deleted
    Command expunge;
    expunge.Add("UID EXPUNGE " + id);
    return Run(c, expunge, "removing the message");
}

bool ImapCreateFolder(ImapClient &c, const std::string &folder)
{
    Command cmd;
    cmd.Add("CREATE ");
    AddString(c, cmd, folder);
    ImapResponse tagged;
    if (Run(c, cmd, "making the folder", nullptr, IMAP_MAX_RESPONSE, &tagged))
        return true;
    return c.failure == ImapFailure::Refused && tagged.code == "ALREADYEXISTS";
}

bool ImapAppend(ImapClient &c, const std::string &folder, const std::string &flags,
                const std::string &message)
{
    if (message.size() > IMAP_MAX_MESSAGE)
        return Fail(c, ImapFailure::Unsafe, "The message is too large for the server.", false);
    Command cmd;
    cmd.Add("APPEND ");
    AddString(c, cmd, folder);
    if (!flags.empty())
        cmd.Add(" (" + flags + ")");
    bool plus = ImapHas(c, "LITERAL+");
    cmd.Add(" {" + std::to_string(message.size()) + (plus ? "+}\r\n" : "}\r\n"));
    if (!plus)
        cmd.segments.emplace_back();
    cmd.Add(message);
    return Run(c, cmd, "storing the message");
}

bool ImapNoop(ImapClient &c)
{
    Command cmd;
    cmd.Add("NOOP");
    return Run(c, cmd, "the check");
}

bool ImapIdleBegin(ImapClient &c)
{
    if (c.idling)
        return true;
    if (!ImapHas(c, "IDLE"))
        return true;
    if (c.net.s == INVALID_SOCKET)
        return NetFail(c, NetStatus::Closed);
    c.idleTag = "Q" + std::to_string(c.nextTag++);
    if (!Send(c, c.idleTag + " IDLE\r\n"))
        return false;
    std::string wire;
    ImapResponse r;
    for (;;) {
        if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &r))
            return false;
        if (r.tag == "+")
            break;
        if (r.tag == c.idleTag)
            return Fail(c, ImapFailure::Refused, "The server refused to wait: " + Clean(r.text),
                        false);
        if (r.tag != "*")
            return Malformed(c);
        Absorb(c, r);
    }
    c.idling = true;
    return true;
}

bool ImapIdleWait(ImapClient &c, unsigned ms)
{
    if (!c.idling)
        return ImapNoop(c);
    bool ready = false;
    NetStatus status = NetWaitReadable(c.net, ms, &ready);
    while (status == NetStatus::Ok && ready) {
        std::string wire;
        ImapResponse r;
        if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &r))
            return false;
        if (r.tag != "*")
            return Malformed(c); // IDLE ends only after our DONE
        if (r.status == "BYE")
            return NetFail(c, NetStatus::Closed);
        Absorb(c, r);
        status = NetWaitReadable(c.net, 0, &ready);
    }
    return status == NetStatus::Ok || NetFail(c, status);
}

bool ImapIdleEnd(ImapClient &c)
{
    if (!c.idling)
        return true;
    c.idling = false;
    if (!Send(c, "DONE\r\n"))
        return false;
    std::string wire;
    ImapResponse r;
    for (;;) {
        if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &r))
            return false;
        if (r.tag == c.idleTag)
            return r.status == "OK" || Fail(c, ImapFailure::Refused,
                                            "The server ended the wait: " + Clean(r.text), false);
        if (r.tag != "*")
            return Malformed(c);
        Absorb(c, r);
    }
}
