// The IMAP store: a profile that names an IMAP account instead of a Maildir, behind the same
// Simple MAPI contract. One connection per session, kept open; the unread walk is the
// folder's messages without \Seen, oldest UID first; identifiers are "<UIDVALIDITY>.<UID>",
// so they stay the same across sessions and a new UIDVALIDITY can never name a wrong
// message. Envelopes are fetched once (header fields and BODYSTRUCTURE, with BODY.PEEK) and
// kept in the session and in an index file keyed by account and UIDVALIDITY.
//
// Design rationale: while a session is open a thread of its own keeps the connection in IDLE
// (NOOP every few seconds when the server has no IDLE) and notes whatever the server tells of
// the folder. A walk that starts with nothing told since the last one answers from what the
// session holds, without a round trip; otherwise it asks once and fetches only the envelopes
// it does not hold. With CONDSTORE it asks what changed since the walk was taken (UID FETCH
// CHANGEDSINCE, with QRESYNC's VANISHED for expunges); without, or whenever that answer
// leaves a doubt, it searches the whole folder (UID SEARCH). The thread and the calls share the connection under one
// lock; a call ends the IDLE (DONE) before its commands and the thread starts it again.
#pragma once

#include "imap/imap_client.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/local_time.h"
#include "simple_mapi.h"
#include "smtp/smtp.h"
#include "store/store.h"

constexpr size_t IMAP_PROFILE_TEXT = 256;

// What a profile key says of an IMAP account (imap_profile.cpp).
struct ImapProfile {
    char profile[IMAP_PROFILE_TEXT] = "";
    char server[IMAP_PROFILE_TEXT] = "";   // ImapServer as written, for messages
    ImapAccount account;                   // host, port, security, user, pin (no password)
    std::string folder = "INBOX";          // ImapFolder, as the server names it (modified UTF-7)
    char smtpText[IMAP_PROFILE_TEXT] = ""; // SmtpServer as written ("" when none)
    SmtpServer smtp;                       // with SmtpSecurity and SmtpUser (default ImapUser)
    bool smtpUsable = false;
};

// Reads the account; false with the reason for the user when a value is not usable.
bool ReadImapProfile(const char *profile, ImapProfile *out, std::string *problem);

struct ImapWalkEntry {
    std::uint32_t uid = 0;
    bool unread = true;
    bool gone = false; // deleted by this session since the walk was built
};

struct ImapKeptEnvelope {
    std::string author; // ANSI, decoded
    std::string authorAddress;
    std::string subject; // ANSI, decoded
    std::uint32_t fileCount = 0;
    std::int64_t received = 0; // INTERNALDATE, seconds since 1970 (UTC)
    // The date as MAPIReadMail gives it, once made, and the time zone it was made in
    // (MdTimeZone::number; 0: not made yet).
    std::string receivedText;
    std::uint32_t receivedZone = 0;
};

struct ImapStore final : MdStore {
    ImapStore() = default;
    ~ImapStore() override;

    ULONG FindNext(const char *seed, FLAGS flags, char *out) override;
    ULONG Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
               lpMapiMessage *message) override;
    ULONG Delete(const char *id) override;
    bool FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds) override;
    UINT TextId(MdStoreText text) const override;
    std::string SmtpServerText() const override;
    bool OutgoingServer(SmtpServer *server) const override;
    void Close() override;

    ImapProfile profile;
    std::string password;   // wiped when the store ends
    std::string accountKey; // "user@host:port/folder", for the index

    std::mutex connection; // held by whoever talks to the server
    ImapClient client;
    std::uint32_t uidValidity = 0;
    std::atomic<bool> changed{true}; // the server told of a change since the last walk
    bool synced = false;             // the walk is what the server said at the last walk's start
    bool idleWanted = false;         // the IDLE thread may (re)start IDLE

    std::vector<ImapWalkEntry> walk;                            // every message, oldest UID first
    std::unordered_map<std::uint32_t, std::uint32_t> positions; // UID -> walk position
    std::unordered_map<std::uint32_t, ImapKeptEnvelope> envelopes;
    bool envelopesChanged = false;
    std::string indexPath;
    // The folder's HIGHESTMODSEQ when the walk was taken (0: unknown). A later session whose
    // SELECT says the same, with the same UIDNEXT and count, takes the walk from the index.
    std::uint64_t walkModSeq = 0;
    std::uint32_t walkUidNext = 0;
    // How many messages of the folder the walk leaves out (marked \Deleted) when it was
    // taken; -1 when not known. Without QRESYNC the walk and these must add up to the
    // folder's count, or an expunge went untold.
    std::int64_t walkHidden = -1;
    std::vector<ImapWalkEntry> keptWalk; // the walk as the index kept it
    std::uint64_t keptModSeq = 0;
    std::uint32_t keptUidNext = 0;

    std::string trashFolder; // found once per session
    // The local time zone, taken at each walk's start.
    MdTimeZone zone;
    bool foldersFound = false;

    // The IDLE thread. It holds a reference to the module its code is in, so a program that
    // unloads the library without logging off leaves the library loaded under it.
    HANDLE idler = nullptr;
    std::mutex idlerLock;
    std::condition_variable idlerWake;
    bool stopping = false;
    // A failure of the IDLE thread is kept for the next call, not told by itself.
    std::atomic<bool> connectionLost{false};
};

// The index file for an account ("" when there is nowhere to keep one).
std::string ImapIndexPathFor(const std::string &accountKey);
// Loads the kept envelopes when the file is of this account and UIDVALIDITY.
bool LoadImapIndex(ImapStore &store);
bool SaveImapIndex(ImapStore &store);

// Logs in and selects the folder (the caller holds the connection); a new UIDVALIDITY drops
// all that was kept for the old one.
bool ConnectImapStore(ImapStore &store);
// Starts the thread that keeps the connection in IDLE.
void StartImapIdle(ImapStore &store);

// Ends the IDLE thread, saves the index and logs out.
void CloseImapStore(ImapStore &store);
