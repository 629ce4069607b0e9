// The commands on a folder and its messages (imap_client.h).
#include "imap/imap_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "imap/imap_command.h"

using namespace imapwire;

namespace {

// Only text is folded, so upper has to be in upper case already or nothing matches.
bool SameWord(const std::string &text, const char *upper)
{
    if (text.size() != strlen(upper))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (toupper(static_cast<unsigned char>(text[i])) != upper[i])
            return false;
    return true;
}

// Messages per search command: its answer stays near 100 KB at most.
constexpr std::uint32_t SEARCH_PART = 10000;

// Sorts first, because runs of neighbours are what makes a set short. A chunk starts with up to
// 500 UIDs, is halved while its text is too long, or doubled while it is short, and becomes one
// command's set.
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
        // 500 scattered UIDs of eight digits make 4499 characters with their commas, so the part
        // is halved to 250 UIDs and 2249 characters. At least one UID always stays, so the outer
        // loop moves on.
        while (text.size() > MAX_SET_TEXT && part.size() > 1) {
            part.resize(part.size() / 2);
            text = ImapSequenceSet(part);
        }
        // Long runs of consecutive UIDs make short sets: take more while it stays short.
        while (start + part.size() < sorted.size() && text.size() < MAX_SET_TEXT / 2) {
            // For the UIDs 1 to 5000 the part grows from 500 to 1000, 2000, 4000 and then 5000,
            // where the list ends, and a single set "1:5000" is sent.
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

// A FETCH lists names and values in turn, hence the step of two; a last name without a value is
// not looked at. The prefix is enough because the server repeats the field list inside the name,
// perhaps spelled differently. It must be in upper case. The result points into fetch and lives no
// longer than it.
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

// upper: the flag in upper case ("\\SEEN").
bool HasFlag(const ImapValue *flags, const char *upper)
{
    // Missing flags count as the flag not being set, so a message without FLAGS is taken as
    // unseen.
    if (flags == nullptr || flags->kind != ImapValue::List)
        return false;
    for (const ImapValue &f : flags->items)
        if (SameWord(f.text, upper))
            return true;
    return false;
}

bool HasSeen(const ImapValue *flags) { return HasFlag(flags, "\\SEEN"); }

// ENABLE QRESYNC (RFC 5161, RFC 7162) once per connection, before the folder is selected. A
// server that refuses it is used without it.
bool EnableQresync(ImapClient &c)
{
    // Drop clears qresync, so a new connection asks again.
    if (c.qresync || !ImapHas(c, "QRESYNC"))
        return true;
    Command cmd;
    cmd.Add("ENABLE QRESYNC");
    // An OK alone is not enough: the extension counts as on only when an ENABLED response names
    // it.
    bool enabled = false;
    bool ok = Run(c, cmd, "the extension", [&](const ImapResponse &r) {
        if (r.keyword != "ENABLED")
            return false;
        for (const ImapValue &v : r.values)
            if (v.kind == ImapValue::Atom && SameWord(v.text, "QRESYNC"))
                enabled = true;
        return true;
    });
    // A NO or BAD leaves the connection open and the caller goes on without the extension. After
    // another failure the connection is gone, and false is returned.
    if (!ok)
        return c.failure == ImapFailure::Refused;
    c.qresync = enabled;
    return true;
}

// The UIDs that match criteria, asked for in parts of at most SEARCH_PART messages (by their
// sequence numbers, from the folder's end to its start: a message expunged meanwhile moves
// the later ones down into a part still to come, so none is missed, a few maybe found
// twice), each part's answer bounded. With ESEARCH the answer is a set of ranges.
bool SearchUids(ImapClient &c, const char *criteria, std::vector<std::uint32_t> *uids)
{
    // With 25000 messages the parts are 15001:25000, 5001:15000 and 1:5000. An empty folder sends
    // no command and gives an empty list with true.
    uids->clear();
    const bool extended = ImapHas(c, "ESEARCH");
    // Read once at the start: an EXISTS that arrives during the walk does not extend it.
    std::uint32_t high = c.mailbox.exists;
    while (high > 0) {
        std::uint32_t low = high > SEARCH_PART ? high - SEARCH_PART + 1 : 1;
        bool bad = false;
        Command cmd;
        cmd.Add(std::string("UID SEARCH ") + (extended ? "RETURN (ALL) " : "") +
                std::to_string(low) + ":" + std::to_string(high) + " " + criteria);
        bool ok = Run(c, cmd, "the search", [&](const ImapResponse &r) {
            // EXISTS, EXPUNGE and FETCH carry a number and may come in between; they are left to
            // Absorb.
            if (r.hasNumber)
                return false;
            if (r.keyword == "SEARCH") {
                for (const ImapValue &v : r.values) {
                    std::uint32_t uid = 0;
                    // A handler cannot stop Run, so a bad value is only noted. The check after Run
                    // then fails the search once the tagged answer has been read. 0 is never a
                    // valid UID.
                    if (v.kind != ImapValue::Atom || !ParseImapNumber(v.text, &uid) || uid == 0)
                        bad = true;
                    else
                        uids->push_back(uid);
                }
                return true;
            }
            if (r.keyword != "ESEARCH")
                return false;
            // (TAG "Q5") UID ALL 1:3,7 -- or no ALL when nothing matched.
            const std::vector<ImapValue> &v = r.values;
            // Steps over the optional tag list and the word UID, so that i stands at the first
            // name of the name and value pairs.
            size_t i = !v.empty() && v[0].kind == ImapValue::List ? 1 : 0;
            if (i < v.size() && v[i].kind == ImapValue::Atom && SameWord(v[i].text, "UID"))
                ++i;
            for (; i + 1 < v.size(); i += 2) {
                std::vector<std::uint32_t> part;
                if (SameWord(v[i].text, "ALL")) {
                    // A 0 in the set is refused as in a plain SEARCH answer, and the limit keeps a
                    // short range such as 1:4000000000 from filling memory.
                    if (!v[i + 1].IsText() ||
                        !ParseImapSequenceSet(v[i + 1].text, SEARCH_PART + 1, &part) ||
                        std::find(part.begin(), part.end(), 0u) != part.end())
                        bad = true;
                    uids->insert(uids->end(), part.begin(), part.end());
                }
            }
            // Whole pairs end exactly at v.size(); one short of it means a name without its value.
            if (i != v.size())
                bad = true;
            return true;
        });
        if (!ok)
            return false;
        if (bad)
            return Malformed(c);
        // The last part has low 1, so high becomes 0 and the loop ends.
        high = low - 1;
    }
    // The parts came from the highest numbers down, so only now are the UIDs ascending, with those
    // found twice next to each other for unique.
    std::sort(uids->begin(), uids->end());
    uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
    return true;
}

} // namespace

std::string ImapFolderFromAnsi(const std::string &ansi)
{
    // MultiByteToWideChar fails for a length of 0, so an empty name is returned before it is
    // called.
    if (ansi.empty())
        return ansi;
    // The first call only measures, the second fills. As the length is passed, no terminating zero
    // is counted or written. If the text cannot be converted, it is returned unchanged.
    int length =
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (length <= 0)
        return ansi;
    std::u16string wide(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                        reinterpret_cast<wchar_t *>(&wide[0]), length);
    return ImapModifiedUtf7(wide);
}

bool ImapSelect(ImapClient &c, const std::string &folder, bool readOnly)
{
    // Run fills mailbox through Absorb while the answer comes in, so the last folder's values must
    // be gone before the command is sent. A failed SELECT leaves no folder selected on the server
    // either, which is why selected is cleared here and set only at the end.
    c.mailbox = ImapMailboxState();
    c.selected.clear();
    if (!EnableQresync(c))
        return false;
    Command cmd;
    cmd.Add(readOnly ? "EXAMINE " : "SELECT ");
    AddString(c, cmd, folder);
    // The folder's HIGHESTMODSEQ then tells a later session whether anything changed.
    if (ImapHas(c, "CONDSTORE"))
        cmd.Add(" (CONDSTORE)");
    if (!Run(c, cmd, "the folder"))
        return false;
    // UIDs can be kept between sessions only together with UIDVALIDITY, which is never 0 in IMAP:
    // 0 here means that the server did not tell it.
    if (c.mailbox.uidValidity == 0)
        return Malformed(c);
    // The server may open a folder read-only although writing was asked for; its READ-ONLY code is
    // kept.
    c.mailbox.readOnly = c.mailbox.readOnly || readOnly;
    c.selected = folder;
    // The EXISTS in the SELECT's own answer has set changed, as the count went up from 0, and that
    // is no news.
    c.changed = false;
    return true;
}

bool ImapSearchUnseen(ImapClient &c, std::vector<std::uint32_t> *uids)
{
    // A message marked for deletion is not mail to tell of.
    return SearchUids(c, "UNSEEN UNDELETED", uids);
}

bool ImapSearchAll(ImapClient &c, std::vector<std::uint32_t> *uids)
{
    return SearchUids(c, "UNDELETED", uids);
}

bool ImapFetchChangedSince(ImapClient &c, std::uint64_t modSeq, size_t vanishedLimit,
                           ImapChanges *changes)
{
    *changes = ImapChanges();
    std::vector<ImapChange> told; // in the order told: a later one is newer
    bool bad = false;
    Command cmd;
    // A server accepts VANISHED here only after ENABLE QRESYNC. Without it the answer tells
    // nothing of messages that left, and vanished stays empty.
    cmd.Add("UID FETCH 1:* (UID FLAGS MODSEQ) (CHANGEDSINCE " + std::to_string(modSeq) +
            (c.qresync ? " VANISHED)" : ")"));
    // Two marks are kept apart: bad means that the answer breaks the format and fails the call,
    // while complete set to false still returns true with what could be read.
    bool ok = Run(c, cmd, "the changes", [&](const ImapResponse &r) {
        if (r.keyword == "VANISHED" && !r.hasNumber) {
            const std::vector<ImapValue> &v = r.values;
            const bool earlier = !v.empty() && v[0].kind == ImapValue::List;
            std::vector<std::uint32_t> uids;
            // "(EARLIER) 41,43:45" has two values and "41" has one; another count, or a set that
            // is not an atom, is malformed.
            if (v.size() != (earlier ? 2u : 1u) || v.back().kind != ImapValue::Atom) {
                bad = true;
                return true;
            }
            // A set that does not fit is left out whole, while those taken before stay in the
            // list.
            if (!ParseImapSequenceSet(v.back().text, vanishedLimit + 1, &uids) ||
                changes->vanished.size() + uids.size() > vanishedLimit)
                changes->complete = false;
            else
                changes->vanished.insert(changes->vanished.end(), uids.begin(), uids.end());
            // One that was not (EARLIER) happened just now: the count goes down too.
            return earlier;
        }
        if (r.keyword != "FETCH" || !r.hasNumber || r.values.size() != 1)
            return false;
        const ImapValue &fetch = r.values[0];
        const ImapValue *flags = FetchItem(fetch, "FLAGS");
        if (flags == nullptr)
            return true; // a MODSEQ alone (our own silent store): its flags come in a fetch
        const ImapValue *uid = FetchItem(fetch, "UID");
        ImapChange change;
        if (flags->kind != ImapValue::List) {
            bad = true;
            return true;
        }
        if (uid == nullptr || !ParseImapNumber(uid->text, &change.uid) || change.uid == 0) {
            changes->complete = false; // flags of a message we cannot name
            return true;
        }
        change.seen = HasSeen(flags);
        change.deleted = HasFlag(flags, "\\DELETED");
        told.push_back(change);
        // MODSEQ comes as a list of one number, such as (715). One that cannot be read is passed
        // over: the change still counts, and only highestModSeq does not rise.
        const ImapValue *mod = FetchItem(fetch, "MODSEQ");
        std::uint64_t n = 0;
        if (mod != nullptr && mod->kind == ImapValue::List && mod->items.size() == 1 &&
            mod->items[0].kind == ImapValue::Atom && ParseImapNumber64(mod->items[0].text, &n))
            changes->highestModSeq = std::max(changes->highestModSeq, n);
        // Taken here, so Absorb does not see it and the answer to our own question does not set
        // c.changed.
        return true;
    });
    if (!ok)
        return false;
    if (bad)
        return Malformed(c);
    // The latest of each UID: a stable sort keeps the order told among equals.
    std::stable_sort(told.begin(), told.end(),
                     [](const ImapChange &a, const ImapChange &b) { return a.uid < b.uid; });
    // Told 7 unseen, 3, then 7 seen, the sorted list is 3, 7, 7, and only the last 7, the seen
    // one, is kept.
    for (size_t i = 0; i < told.size(); ++i)
        if (i + 1 == told.size() || told[i + 1].uid != told[i].uid)
            changes->changed.push_back(told[i]);
    std::vector<std::uint32_t> &gone = changes->vanished;
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    return true;
}

// Runs one command for each set. found is called while Run is still reading the answer, so it must
// not send another command on this client. When a later set fails, the envelopes handed over
// before stay with the caller although the result is false.
bool ImapFetchEnvelopes(ImapClient &c, const std::vector<std::uint32_t> &uids,
                        const std::function<void(ImapEnvelope &&)> &found)
{
    std::vector<std::string> sets;
    SplitForCommands(uids, &sets);
    // Sorted for the binary search in the handler; the order of uids given does not matter.
    std::vector<std::uint32_t> asked = uids;
    std::sort(asked.begin(), asked.end());
    for (const std::string &set : sets) {
        bool bad = false;
        Command cmd;
        cmd.Add("UID FETCH " + set +
                " (UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT "
                "DATE MESSAGE-ID CONTENT-TYPE CONTENT-DISPOSITION)])");
        bool ok = Run(
            c, cmd, "the message list",
            [&](const ImapResponse &r) {
                if (r.keyword != "FETCH" || !r.hasNumber || r.values.size() != 1)
                    return false;
                const ImapValue &fetch = r.values[0];
                const ImapValue *uid = FetchItem(fetch, "UID");
                const ImapValue *headers = FetchItemStarting(fetch, "BODY[HEADER.FIELDS");
                const ImapValue *structure = FetchItem(fetch, "BODYSTRUCTURE");
                // Returning false hands it to Absorb, which sets c.changed.
                if (headers == nullptr && structure == nullptr)
                    return false; // someone else's flag change
                ImapEnvelope e;
                // The headers and the structure were asked for together, so a response with just
                // one of them, or without a UID, fails the call.
                if (uid == nullptr || !ParseImapNumber(uid->text, &e.uid) || headers == nullptr ||
                    structure == nullptr) {
                    bad = true;
                    return true;
                }
                // Another message than asked for is not taken for one that was.
                if (!std::binary_search(asked.begin(), asked.end(), e.uid))
                    return true;
                e.headers = headers->text; // NIL: no such fields
                e.seen = HasSeen(FetchItem(fetch, "FLAGS"));
                const ImapValue *date = FetchItem(fetch, "INTERNALDATE");
                // A date that is missing or cannot be read only leaves hasInternalDate false; the
                // message is still handed over.
                if (date != nullptr && date->kind == ImapValue::String)
                    e.hasInternalDate = ParseImapDate(date->text, &e.internalDate);
                // A structure that cannot be counted fails the call after Run, and this message is
                // not handed to found.
                if (!CountAttachments(*structure, &e.attachmentCount)) {
                    bad = true;
                    return true;
                }
                found(std::move(e));
                return true;
            },
            IMAP_MAX_ENVELOPE);
        if (!ok)
            return false;
        if (bad)
            return Malformed(c);
    }
    return true;
}

// A UID that is not in the folder is no error in IMAP: the server answers OK without a FETCH. So
// missing starts as true and only a body with the right UID clears it; the result is then true
// with an empty message.
bool ImapFetchMessage(ImapClient &c, std::uint32_t uid, std::string *message, bool *missing)
{
    *missing = true;
    message->clear();
    bool bad = false;
    Command cmd;
    cmd.Add("UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])");
    // The 4096 bytes above the largest message leave room for the lines around its literal.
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
            if (got == nullptr || !ParseImapNumber(got->text, &n) ||
                body->kind == ImapValue::List) {
                bad = true;
                return true;
            }
            // Another message's body is not taken for this one; Absorb then counts it as a change.
            if (n != uid)
                return false;
            *message = body->text;
            *missing = false;
            return true;
        },
        IMAP_MAX_MESSAGE + 4096, nullptr, c.callTimeoutMs * IMAP_MESSAGE_TIMES);
    // Run's own failure comes first, so that its reason is not overwritten by Malformed.
    if (ok && bad)
        return Malformed(c);
    return ok;
}

bool ImapMarkSeen(ImapClient &c, std::uint32_t uid)
{
    Command cmd;
    // SILENT asks the server not to send the new flags back in a FETCH, which Absorb would count
    // as a change in the folder.
    cmd.Add("UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (\\Seen)");
    return Run(c, cmd, "marking the message read");
}

// Reads the whole list before choosing, as the folder with the attribute may come after the one
// named fallback. With fallback "Trash" and a folder "Bin" marked \Trash, the result is "Bin".
// Both pointers must not be null.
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
        // A LIST holds the attributes, the delimiter and the name, in that order, so the name is
        // the third value.
        if (r.values.size() < 3 || r.values[0].kind != ImapValue::List || !r.values[2].IsText()) {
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
            // Attributes are compared without regard to case, and the first folder that has it
            // wins if several do.
            if (upper == want && special.empty())
                special = name;
        }
        // The fallback has to match in case as well, in the form the server sends names.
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

// Without MOVE the order is copy, mark, expunge: a failure on the way leaves the message in both
// folders and never in neither, but calling again may then make a second copy. IMAP ignores a UID
// that is gone, so true does not prove that a message was moved.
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

// A server that refuses without the ALREADYEXISTS code makes this fail even if the folder is
// there. When the code does come, the result is true while c.failure still says Refused, so go by
// the result.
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
    // Checked before anything is sent, so the connection stays open and usable.
    if (message.size() > IMAP_MAX_MESSAGE)
        return Fail(c, ImapFailure::Unsafe, "The message is too large for the server.", false);
    Command cmd;
    cmd.Add("APPEND ");
    AddString(c, cmd, folder);
    // The flags go in as given, without quoting, so they must be flag names separated by spaces.
    if (!flags.empty())
        cmd.Add(" (" + flags + ")");
    // The message is always a literal, as a quoted string cannot hold line breaks. LITERAL- is not
    // looked for: such a server is simply asked first, whatever the size.
    bool plus = ImapHas(c, "LITERAL+");
    cmd.Add(" {" + std::to_string(message.size()) + (plus ? "+}\r\n" : "}\r\n"));
    // In a segment of its own the message is sent only after "+", so a server that refuses, for a
    // missing folder say, does so before the whole text is sent. If the folder's name also needed
    // a literal, the command has three segments.
    if (!plus)
        cmd.segments.emplace_back();
    cmd.Add(message);
    return Run(c, cmd, "storing the message");
}
