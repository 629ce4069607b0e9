// The IMAP store's walk, reads and deletes, over the session's one connection (see
// imap_store.h).
#include "store/imap/imap_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "core/mdcore.h"
#include "platform/charset_win32.h"
#include "platform/password.h"
#include "res/mdmapi_ids.h"
#include "store/read_block.h"

namespace {

// How often the IDLE thread looks at the connection; a call waits at most this long for it.
constexpr unsigned IDLE_POLL_MS = 100;
// Without IDLE, a NOOP this often keeps the state fresh.
constexpr DWORD NOOP_EVERY_MS = 5000;
// An IDLE is begun anew this often: servers may end one that lasts 30 minutes (RFC 2177).
constexpr DWORD IDLE_RENEW_MS = 25 * 60 * 1000;

ULONG ErrorOf(const ImapClient &client)
{
    switch (client.failure) {
    case ImapFailure::Network:
    case ImapFailure::Certificate: return MAPI_E_NETWORK_FAILURE;
    case ImapFailure::Login: return MAPI_E_LOGON_FAILURE;
    default: return MAPI_E_FAILURE;
    }
}

void ForgetWalk(ImapStore &s)
{
    s.walk.clear();
    s.positions.clear();
    s.envelopes.clear();
    s.envelopesChanged = true;
    s.walkHidden = -1;
}

// The connection ready for a command: the IDLE ended, logged in and selected.
bool Ready(ImapStore &s)
{
    if (s.client.idling && !ImapIdleEnd(s.client))
        return false;
    if (s.client.net.s == INVALID_SOCKET || s.client.selected.empty())
        return ConnectImapStore(s);
    return true;
}

void WakeIdler(ImapStore &s)
{
    s.idleWanted = true;
    s.idlerWake.notify_one();
}

// Runs op (false: the client failed) with the connection held; a connection that broke is
// made again once and op run again. One that could not be made is not tried again at once.
// A MAPI result code: op's own, or the failure's.
template <class Op>
ULONG WithServer(ImapStore &s, Op op)
{
    std::lock_guard<std::mutex> guard(s.connection);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG rc = SUCCESS_SUCCESS;
        const bool wasOpen = s.client.net.s != INVALID_SOCKET;
        if (Ready(s) && op(&rc)) {
            WakeIdler(s);
            return rc;
        }
        if (s.client.failure != ImapFailure::Network || !wasOpen)
            break;
    }
    return ErrorOf(s.client);
}

// WithServer for a message named under validity: after whatever reconnect, the folder must
// still have that UIDVALIDITY, or op does not run and the message is not ours to touch.
template <class Op>
ULONG WithMessage(ImapStore &s, std::uint32_t validity, Op op)
{
    return WithServer(s, [&](ULONG *rc) {
        if (s.uidValidity != validity) {
            *rc = MAPI_E_INVALID_MESSAGE;
            return true;
        }
        return op(rc);
    });
}

// The message's place in the walk as it is now (a reconnect may have made the walk anew).
ImapWalkEntry *EntryOf(ImapStore &s, std::uint32_t uid)
{
    auto found = s.positions.find(uid);
    return found != s.positions.end() && found->second < s.walk.size() ? &s.walk[found->second]
                                                                       : nullptr;
}

bool ParseId(const char *id, std::uint32_t *validity, std::uint32_t *uid)
{
    if (id == nullptr)
        return false;
    const char *dot = strchr(id, '.');
    if (dot == nullptr)
        return false;
    return ParseImapNumber(std::string_view(id, dot - id), validity) &&
           ParseImapNumber(dot + 1, uid) && *uid != 0;
}

ImapKeptEnvelope KeptFrom(const ImapEnvelope &e)
{
    mdcore::Envelope parsed = mdcore::ParseEnvelope(e.headers, mdcore::Win32Converter());
    ImapKeptEnvelope kept;
    kept.author = parsed.author;
    kept.authorAddress = parsed.authorAddress;
    kept.subject = parsed.subject;
    kept.fileCount = e.attachmentCount;
    kept.received = e.hasInternalDate ? e.internalDate : 0;
    return kept;
}

// The envelopes of the unread messages not kept yet (missing) fetched; those of messages no
// longer in the walk (positions) dropped: a session lasts for weeks.
bool KeepEnvelopes(ImapStore &s, const std::vector<std::uint32_t> &missing,
                   const std::unordered_map<std::uint32_t, std::uint32_t> &positions)
{
    if (!missing.empty()) {
        if (!ImapFetchEnvelopes(s.client, missing,
                                [&](ImapEnvelope &&e) { s.envelopes[e.uid] = KeptFrom(e); }))
            return false;
        s.envelopesChanged = true;
    }
    for (auto e = s.envelopes.begin(); e != s.envelopes.end();) {
        if (positions.count(e->first) != 0) {
            ++e;
        } else {
            e = s.envelopes.erase(e);
            s.envelopesChanged = true;
        }
    }
    return true;
}

// The walk now holds what the server answered since told was taken (client.folderTold then).
// A message that came while the server answered may be told only after the answer, without
// being in it, and is not told again: then the next walk asks once more.
void MarkSynced(ImapStore &s, std::uint32_t told)
{
    s.synced = true;
    s.changed = s.client.folderTold != told;
    s.client.changed = false;
}

// The walk from the server: every UID, and which have no \Seen; then the envelopes of
// unread messages not kept yet.
bool Refresh(ImapStore &s)
{
    std::vector<std::uint32_t> all, unseen;
    s.client.changed = false;
    const std::uint32_t told = s.client.folderTold;
    // What the server last said of the folder; the answers below are as new or newer.
    const std::uint64_t modSeq = s.client.mailbox.highestModSeq;
    const std::uint32_t uidNext = s.client.mailbox.uidNext;
    if (!ImapSearchAll(s.client, &all) || !ImapSearchUnseen(s.client, &unseen))
        return false;
    // The count holds the messages the search left out, unless the folder changed under it.
    const std::uint32_t exists = s.client.mailbox.exists;
    const std::int64_t hidden = !s.client.changed && exists >= all.size()
                                    ? std::int64_t(exists) - std::int64_t(all.size())
                                    : -1;
    std::vector<ImapWalkEntry> walk;
    walk.reserve(all.size());
    std::unordered_map<std::uint32_t, std::uint32_t> positions;
    positions.reserve(all.size());
    size_t u = 0;
    std::vector<std::uint32_t> missing;
    for (std::uint32_t uid : all) {
        while (u < unseen.size() && unseen[u] < uid)
            ++u;
        ImapWalkEntry entry;
        entry.uid = uid;
        entry.unread = u < unseen.size() && unseen[u] == uid;
        positions[uid] = static_cast<std::uint32_t>(walk.size());
        walk.push_back(entry);
        if (entry.unread && s.envelopes.count(uid) == 0)
            missing.push_back(uid);
    }
    if (!KeepEnvelopes(s, missing, positions))
        return false;
    s.walk.swap(walk);
    s.positions.swap(positions);
    s.walkModSeq = modSeq;
    s.walkUidNext = uidNext;
    s.walkHidden = hidden;
    MarkSynced(s, told);
    return true;
}

// More vanished UIDs than this in one answer are not followed: the whole search is asked.
constexpr size_t MAX_VANISHED = 200000;

// The walk brought up to date from what changed since it was taken (CHANGEDSINCE), where a
// search would list the whole folder again. *followed is false when the answer leaves any
// doubt; the caller then searches. False when the client failed.
bool FollowChanges(ImapStore &s, bool *followed)
{
    *followed = false;
    const std::uint32_t toldBefore = s.client.folderTold;
    ImapChanges told;
    if (!ImapFetchChangedSince(s.client, s.walkModSeq, MAX_VANISHED, &told))
        return false;
    const bool qresync = s.client.qresync;
    if (!told.complete)
        return true;
    auto changeOf = [&](std::uint32_t uid) -> const ImapChange * {
        auto at = std::lower_bound(told.changed.begin(), told.changed.end(), uid,
                                   [](const ImapChange &c, std::uint32_t u) { return c.uid < u; });
        return at != told.changed.end() && at->uid == uid ? &*at : nullptr;
    };
    auto vanished = [&](std::uint32_t uid) {
        return std::binary_search(told.vanished.begin(), told.vanished.end(), uid);
    };
    std::int64_t hidden = s.walkHidden;
    std::vector<ImapWalkEntry> walk;
    walk.reserve(s.walk.size());
    for (const ImapWalkEntry &old : s.walk) {
        // Gone: this session moved it away, or the server said it was not there.
        if (old.gone || vanished(old.uid))
            continue;
        ImapWalkEntry entry = old;
        if (const ImapChange *change = changeOf(old.uid)) {
            if (change->deleted) {
                ++hidden; // still counted in the folder until it is expunged
                continue;
            }
            entry.unread = !change->seen;
        }
        walk.push_back(entry);
    }
    // The messages told of that the walk does not hold: new ones, or ones no longer marked
    // \Deleted. Without QRESYNC they can be told apart only when the walk left none out.
    std::vector<ImapWalkEntry> added;
    for (const ImapChange &change : told.changed) {
        if (s.positions.count(change.uid) != 0 || vanished(change.uid))
            continue;
        if (!qresync && s.walkHidden != 0)
            return true;
        if (change.deleted) {
            ++hidden;
            continue;
        }
        ImapWalkEntry entry;
        entry.uid = change.uid;
        entry.unread = !change.seen;
        added.push_back(entry);
    }
    // An expunge is not told without QRESYNC: the messages kept and left out must make the
    // folder's count, else one went untold.
    if (!qresync && (hidden < 0 || std::int64_t(walk.size() + added.size()) + hidden !=
                                       std::int64_t(s.client.mailbox.exists)))
        return true;
    std::vector<ImapWalkEntry> merged;
    merged.reserve(walk.size() + added.size());
    std::merge(walk.begin(), walk.end(), added.begin(), added.end(), std::back_inserter(merged),
               [](const ImapWalkEntry &a, const ImapWalkEntry &b) { return a.uid < b.uid; });
    std::unordered_map<std::uint32_t, std::uint32_t> positions;
    positions.reserve(merged.size());
    std::vector<std::uint32_t> missing;
    for (size_t i = 0; i < merged.size(); ++i) {
        positions[merged[i].uid] = static_cast<std::uint32_t>(i);
        if (merged[i].unread && s.envelopes.count(merged[i].uid) == 0)
            missing.push_back(merged[i].uid);
    }
    if (!KeepEnvelopes(s, missing, positions))
        return false;
    s.walk.swap(merged);
    s.positions.swap(positions);
    // With QRESYNC a vanished UID may have been one left out, or never seen: not counted.
    s.walkHidden = qresync ? -1 : hidden;
    s.walkModSeq = std::max(s.walkModSeq, told.highestModSeq);
    s.client.mailbox.highestModSeq = std::max(s.client.mailbox.highestModSeq, s.walkModSeq);
    if (!s.walk.empty())
        s.walkUidNext = std::max(s.walkUidNext, s.walk.back().uid + 1);
    MarkSynced(s, toldBefore);
    *followed = true;
    return true;
}

// The walk as the server has it now: followed from the last one when the server can tell what
// changed since, else searched anew.
bool Update(ImapStore &s)
{
    const ImapClient &c = s.client;
    // A HIGHESTMODSEQ below the walk's: the server's record of changes began anew.
    const bool canFollow =
        s.synced && s.walkModSeq != 0 && (ImapHas(c, "CONDSTORE") || c.qresync) &&
        c.mailbox.highestModSeq >= s.walkModSeq && (c.qresync || s.walkHidden >= 0);
    if (canFollow) {
        s.client.changed = false;
        bool followed = false;
        if (FollowChanges(s, &followed)) {
            if (followed)
                return true;
        } else if (s.client.failure != ImapFailure::Refused) {
            return false;
        }
    }
    return Refresh(s);
}

bool IdleIsCurrent(const ImapStore &s)
{
    // Only a running IDLE thread hears of changes between walks, and only once it may idle.
    return s.idler != nullptr && s.idleWanted && s.client.net.s != INVALID_SOCKET &&
           !s.client.selected.empty() && s.synced && !s.changed && !s.connectionLost;
}

// The message's local time "YYYY/MM/DD HH:MM" ("" when it cannot be shown, or the server
// gave no INTERNALDATE).
std::string FormatReceived(const ImapStore &s, std::int64_t unixSeconds)
{
    if (unixSeconds <= 0)
        return std::string();
    char text[32];
    FormatLocalTime(s.zone, unixSeconds, text);
    return text;
}

bool FindFolders(ImapStore &s)
{
    if (s.foldersFound)
        return true;
    if (!ImapFindSpecialFolder(s.client, "\\Trash", "Trash", &s.trashFolder))
        return false;
    s.foldersFound = true;
    return true;
}

// One look at the connection; false when it failed (told at the next call, which connects
// again).
bool IdleStep(ImapStore &s, DWORD &lastNoop, DWORD &idleBegun)
{
    if (ImapHas(s.client, "IDLE")) {
        if (s.client.idling && GetTickCount() - idleBegun >= IDLE_RENEW_MS &&
            !ImapIdleEnd(s.client))
            return false;
        if (!s.client.idling) {
            if (!ImapIdleBegin(s.client))
                return false;
            idleBegun = GetTickCount();
        }
        return ImapIdleWait(s.client, 0);
    }
    if (GetTickCount() - lastNoop < NOOP_EVERY_MS)
        return true;
    lastNoop = GetTickCount();
    return ImapNoop(s.client);
}

void IdleLoop(ImapStore *store)
{
    ImapStore &s = *store;
    DWORD lastNoop = GetTickCount();
    DWORD idleBegun = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(s.idlerLock);
            s.idlerWake.wait_for(wait, std::chrono::milliseconds(IDLE_POLL_MS),
                                 [&] { return s.stopping; });
            if (s.stopping)
                return;
        }
        std::lock_guard<std::mutex> guard(s.connection);
        if (!s.idleWanted || s.client.net.s == INVALID_SOCKET || s.client.selected.empty())
            continue;
        bool ok = false;
        try {
            ok = IdleStep(s, lastNoop, idleBegun);
        } catch (...) {
            // Out of memory: the connection's state is unknown, so it is made anew.
            ImapLogout(s.client);
        }
        if (!ok) {
            s.connectionLost = true;
            s.idleWanted = false;
            continue;
        }
        if (s.client.changed) {
            s.changed = true;
            s.client.changed = false;
        }
    }
}

// The walk position of a UID of the current UIDVALIDITY; the server is asked once when the
// walk does not hold it (a message that came after the walk, or a session that has not
// walked yet). False (rc set) when it is not there.
bool LocateUid(ImapStore &s, const char *id, std::uint32_t *uid, size_t *position, ULONG *rc)
{
    std::uint32_t validity = 0;
    *rc = MAPI_E_INVALID_MESSAGE;
    if (!ParseId(id, &validity, uid))
        return false;
    // A session that has not reached its server yet cannot tell what an identifier names.
    if (s.uidValidity == 0) {
        ULONG connected = WithServer(s, [](ULONG *) { return true; });
        if (connected != SUCCESS_SUCCESS) {
            *rc = connected;
            return false;
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (validity != s.uidValidity)
            return false;
        auto found = s.positions.find(*uid);
        if (found != s.positions.end()) {
            *position = found->second;
            return !s.walk[*position].gone;
        }
        if (attempt == 0) {
            ULONG refreshed = WithServer(s, [&](ULONG *) { return Update(s); });
            if (refreshed != SUCCESS_SUCCESS) {
                *rc = refreshed;
                return false;
            }
        }
    }
    return false;
}

struct IdleStart {
    ImapStore *store;
    HMODULE module; // a reference of the thread's own, given up as it ends
};

DWORD WINAPI IdleThread(LPVOID parameter)
{
    IdleStart start = *static_cast<IdleStart *>(parameter);
    delete static_cast<IdleStart *>(parameter);
    try {
        IdleLoop(start.store);
    } catch (...) {
        // Nothing may leave a thread; the next walk asks the server, as without IDLE.
    }
    FreeLibraryAndExitThread(start.module, 0);
}

} // namespace

bool ConnectImapStore(ImapStore &s)
{
    ImapAccount account = s.profile.account;
    account.password = s.password;
    bool ok = ImapOpen(s.client, account);
    WipeSecret(account.password);
    if (!ok || !ImapSelect(s.client, s.profile.folder, false))
        return false;
    const ImapMailboxState &now = s.client.mailbox;
    if (now.uidValidity != s.uidValidity) {
        ForgetWalk(s);
        s.synced = false;
        s.uidValidity = now.uidValidity;
        if (LoadImapIndex(s))
            s.envelopesChanged = false;
    }
    s.changed = true;
    // Nothing changed in the folder since the kept walk was taken: no need to ask.
    if (!s.synced && now.highestModSeq != 0 && now.highestModSeq == s.keptModSeq &&
        now.uidNext == s.keptUidNext && now.exists == s.keptWalk.size()) {
        s.walk = s.keptWalk;
        s.positions.clear();
        for (size_t i = 0; i < s.walk.size(); ++i)
            s.positions[s.walk[i].uid] = static_cast<std::uint32_t>(i);
        s.walkModSeq = now.highestModSeq;
        s.walkUidNext = now.uidNext;
        s.walkHidden = 0; // as many as the folder holds
        s.synced = true;
        s.changed = false;
    }
    // The connection is the IDLE thread's between calls from now on: a walk taken from the
    // index asks the server nothing, and only the IDLE tells it of a change later.
    s.idleWanted = true;
    return true;
}

ImapStore::~ImapStore() { CloseImapStore(*this); }

void StartImapIdle(ImapStore &s)
{
    if (s.idler != nullptr)
        return;
    // No thread: every walk then asks the server, as without IDLE.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&IdleThread), &module))
        return;
    IdleStart *start = new (std::nothrow) IdleStart{&s, module};
    if (start != nullptr)
        s.idler = CreateThread(nullptr, 0, IdleThread, start, 0, nullptr);
    if (s.idler == nullptr) {
        delete start;
        FreeLibrary(module);
    }
}

void CloseImapStore(ImapStore &s)
{
    if (s.idler != nullptr) {
        {
            std::lock_guard<std::mutex> guard(s.idlerLock);
            s.stopping = true;
        }
        s.idlerWake.notify_one();
        WaitForSingleObject(s.idler, INFINITE);
        CloseHandle(s.idler);
        s.idler = nullptr;
    }
    std::lock_guard<std::mutex> guard(s.connection);
    if (s.envelopesChanged && !s.walk.empty())
        SaveImapIndex(s);
    if (s.client.idling)
        ImapIdleEnd(s.client);
    ImapLogout(s.client);
    WipeSecret(s.password);
}

static ULONG ImapFindNext(ImapStore &s, const char *seed, FLAGS flags, char *out)
{
    long position = -1;
    if (seed == nullptr || *seed == '\0') {
        NoteTimeZone(s.zone);
        // A walk starts: the only moment the server is asked what changed.
        bool current;
        {
            std::lock_guard<std::mutex> guard(s.connection);
            current = IdleIsCurrent(s);
        }
        if (!current) {
            s.connectionLost = false;
            ULONG rc = WithServer(s, [&](ULONG *) { return Update(s); });
            if (rc != SUCCESS_SUCCESS)
                return rc;
            if (s.envelopesChanged)
                SaveImapIndex(s);
        }
    } else {
        std::uint32_t validity = 0, uid = 0;
        if (!ParseId(seed, &validity, &uid) || validity != s.uidValidity)
            return MAPI_E_INVALID_MESSAGE;
        auto found = s.positions.find(uid);
        if (found == s.positions.end())
            return MAPI_E_INVALID_MESSAGE;
        position = found->second;
    }
    const bool unreadOnly = (flags & MAPI_UNREAD_ONLY) != 0;
    for (size_t next = static_cast<size_t>(position + 1); next < s.walk.size(); ++next) {
        const ImapWalkEntry &entry = s.walk[next];
        if (entry.gone || (unreadOnly && !entry.unread))
            continue;
        // At most 21 characters: it fits the short form of an identifier.
        snprintf(out, MAPI_SHORT_MSGID_SIZE, "%u.%u", s.uidValidity, entry.uid);
        return SUCCESS_SUCCESS;
    }
    return MAPI_E_NO_MESSAGES;
}

static ULONG ImapReadMessage(ImapStore &s, const char *id, FLAGS flags,
                             std::vector<std::string> &attachmentFolders, lpMapiMessage *message)
{
    std::uint32_t uid = 0;
    size_t position = 0;
    ULONG located = SUCCESS_SUCCESS;
    if (!LocateUid(s, id, &uid, &position, &located))
        return located;
    const std::uint32_t validity = s.uidValidity;
    const bool envelopeOnly = (flags & MAPI_ENVELOPE_ONLY) != 0;

    mdcore::ParsedMessage parsed;
    std::string whole;
    auto kept = s.envelopes.find(uid);
    if (!envelopeOnly || kept == s.envelopes.end()) {
        bool missing = false;
        ULONG rc;
        if (envelopeOnly) {
            rc = WithMessage(s, validity, [&](ULONG *) {
                missing = true;
                return ImapFetchEnvelopes(s.client, {uid}, [&](ImapEnvelope &&e) {
                    s.envelopes[e.uid] = KeptFrom(e);
                    missing = false;
                });
            });
        } else {
            ImapEnvelope envelope;
            rc = WithMessage(s, validity, [&](ULONG *) {
                missing = true;
                bool ok = ImapFetchEnvelopes(s.client, {uid}, [&](ImapEnvelope &&e) {
                    envelope = std::move(e);
                    missing = false;
                });
                return ok && (missing || ImapFetchMessage(s.client, uid, &whole, &missing));
            });
            if (rc == SUCCESS_SUCCESS && !missing) {
                parsed = mdcore::ParseMessage(whole, mdcore::Win32Converter(),
                                              (flags & MAPI_SUPPRESS_ATTACH) == 0);
                s.envelopes[uid] = KeptFrom(envelope);
            }
        }
        if (rc != SUCCESS_SUCCESS)
            return rc;
        if (missing) {
            if (ImapWalkEntry *gone = EntryOf(s, uid))
                gone->gone = true;
            return MAPI_E_INVALID_MESSAGE;
        }
        s.envelopesChanged = true;
        kept = s.envelopes.find(uid);
    }
    ImapKeptEnvelope &envelope = kept->second;
    const ImapWalkEntry *entry = EntryOf(s, uid);
    if (entry == nullptr)
        return MAPI_E_INVALID_MESSAGE;
    if (s.zone.number == 0)
        NoteTimeZone(s.zone);
    if (envelope.receivedZone != s.zone.number) {
        envelope.receivedText = FormatReceived(s, envelope.received);
        envelope.receivedZone = s.zone.number;
    }
    MdMessageContent content;
    content.subject = envelope.subject;
    content.dateReceived = envelope.receivedText;
    content.unread = entry->unread;
    lpMapiMessage block = nullptr;
    ULONG built =
        BuildReadBlock(attachmentFolders, content, envelope.author, envelope.authorAddress,
                       envelope.fileCount, envelopeOnly, whole, parsed, flags, &block);
    if (built != SUCCESS_SUCCESS)
        return built;
    // Marked read only once it has been read; a failure leaves it unread, nothing lost.
    if (!(flags & MAPI_PEEK) && entry->unread) {
        ULONG marked =
            WithMessage(s, validity, [&](ULONG *) { return ImapMarkSeen(s.client, uid); });
        if (marked == MAPI_E_INVALID_MESSAGE) {
            FreeMapiBlock(block); // the folder was made anew: it is not that message any more
            return marked;
        }
        if (marked == SUCCESS_SUCCESS)
            if (ImapWalkEntry *read = EntryOf(s, uid))
                read->unread = false;
    }
    *message = block;
    return SUCCESS_SUCCESS;
}

static ULONG ImapDeleteMessage(ImapStore &s, const char *id)
{
    std::uint32_t uid = 0;
    size_t position = 0;
    ULONG located = SUCCESS_SUCCESS;
    if (!LocateUid(s, id, &uid, &position, &located))
        return located;
    ULONG rc = WithMessage(s, s.uidValidity, [&](ULONG *result) {
        if (!FindFolders(s))
            return false;
        if (s.trashFolder.empty()) {
            if (!ImapCreateFolder(s.client, "Trash"))
                return false;
            s.trashFolder = "Trash";
        }
        if (s.trashFolder == s.profile.folder) {
            *result = MAPI_E_FAILURE; // already in the Trash: nothing to move it to
            return true;
        }
        return ImapMoveMessage(s.client, uid, s.trashFolder);
    });
    if (rc == SUCCESS_SUCCESS)
        if (ImapWalkEntry *gone = EntryOf(s, uid))
            gone->gone = true;
    return rc;
}

std::string ImapStore::SmtpServerText() const { return profile.smtpText; }

bool ImapStore::OutgoingServer(SmtpServer *server) const
{
    if (!profile.smtpUsable)
        return false;
    *server = profile.smtp;
    server->password = password;
    // The pin names the IMAP server's certificate; the SMTP server may well have another one
    // that an authority vouches for.
    server->pinOrRoots = true;
    return true;
}

// Appends a message to the folder with the special-use attribute ("\\Sent", "\\Drafts"),
// else the folder named fallback (made when missing), with flags (e.g. "\\Seen").
static bool ImapFileCopy(ImapStore &s, const char *attribute, const char *fallback,
                         const char *flags, const std::string &message)
{
    return WithServer(s, [&](ULONG *) {
               std::string folder;
               if (!ImapFindSpecialFolder(s.client, attribute, fallback, &folder))
                   return false;
               if (folder.empty()) {
                   if (!ImapCreateFolder(s.client, fallback))
                       return false;
                   folder = fallback;
               }
               return ImapAppend(s.client, folder, flags, message);
           }) == SUCCESS_SUCCESS;
}

ULONG ImapStore::FindNext(const char *seed, FLAGS flags, char *out)
{
    return ImapFindNext(*this, seed, flags, out);
}

ULONG ImapStore::Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
                      lpMapiMessage *message)
{
    return ImapReadMessage(*this, id, flags, attachmentFolders, message);
}

ULONG ImapStore::Delete(const char *id) { return ImapDeleteMessage(*this, id); }

bool ImapStore::FileCopy(MdCopy copy, const std::string &message, std::int64_t)
{
    return copy == MdCopy::Sent
               ? ImapFileCopy(*this, "\\Sent", "Sent", "\\Seen", message)
               : ImapFileCopy(*this, "\\Drafts", "Drafts", "\\Seen \\Draft", message);
}

UINT ImapStore::TextId(MdStoreText text) const
{
    return text == MdStoreText::DraftKept ? IDS_MD_DRAFT_KEPT_IMAP : IDS_MD_SENT_NOT_FILED_IMAP;
}

void ImapStore::Close() { CloseImapStore(*this); }
