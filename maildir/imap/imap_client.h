// An IMAP4rev1 client (RFC 3501) over a NetStream: one connection, one command at a time,
// with the extensions the store uses where the server has them (IDLE, UIDPLUS, MOVE,
// SPECIAL-USE, LITERAL+, SASL-IR, CONDSTORE and QRESYNC). Every function returns false on failure and leaves the
// reason in client.failure and client.detail (for the user; never a password in it).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imap/imap_parse.h"
#include "net/net_stream.h"

enum class ImapSecurity { Tls, StartTls, None };

constexpr unsigned short IMAP_PORT = 143;
constexpr unsigned short IMAPS_PORT = 993;
constexpr size_t IMAP_DETAIL_SIZE = 512;
// At most this much of one response is held, its lines and literals together (a line may be
// as long as the whole). A message's envelope may be larger (IMAP_MAX_ENVELOPE): the
// structure of a mail with thousands of parts; a whole message fetched larger still.
constexpr size_t IMAP_MAX_RESPONSE = 1024 * 1024;
constexpr size_t IMAP_MAX_ENVELOPE = 16 * 1024 * 1024;
constexpr size_t IMAP_MAX_MESSAGE = 64 * 1024 * 1024;
// A command and all its answer take at most this long, however the server trickles; fetching
// a whole message may take IMAP_MESSAGE_TIMES as long.
constexpr unsigned IMAP_CALL_TIMEOUT_MS = 120000;
constexpr unsigned IMAP_MESSAGE_TIMES = 4;

struct ImapAccount {
    char host[NET_HOST_SIZE] = "";
    unsigned short port = IMAPS_PORT;
    ImapSecurity security = ImapSecurity::Tls;
    std::string user;
    std::string password;
    char pinSha256[NET_SHA256_HEX_SIZE] = "";      // "" = the trusted roots and the host name
    unsigned timeoutMs = NET_DEFAULT_TIMEOUT_MS;   // the longest silence
    unsigned callTimeoutMs = IMAP_CALL_TIMEOUT_MS; // the longest command
    // The password may go over a connection that is not encrypted; else the login is refused
    // before anything of it is sent.
    bool allowPlainPassword = false;
};

enum class ImapFailure {
    None,
    Network,     // no connection, lost, no answer in time (client.net says which)
    Certificate, // the server's certificate was refused (client.net says why)
    Login,       // the server refused the user name or the password
    Refused,     // the server answered NO or BAD
    Malformed,   // the server's answer is not IMAP, or is larger than allowed
    Unsafe,      // a text of ours cannot be sent (a NUL in it)
};

struct ImapMailboxState {
    std::uint32_t uidValidity = 0;
    std::uint32_t uidNext = 0;
    std::uint32_t exists = 0;
    std::uint64_t highestModSeq = 0;
    bool readOnly = false;
};

// What a CHANGEDSINCE fetch told: each message whose flags changed (or that is new), with its
// flags as they are now, and the UIDs that left the folder (only with QRESYNC enabled).
struct ImapChange {
    std::uint32_t uid = 0;
    bool seen = false;
    bool deleted = false;
};

struct ImapChanges {
    std::vector<ImapChange> changed;     // ascending UIDs, one each (the latest told)
    std::vector<std::uint32_t> vanished; // ascending, unique
    // The highest MODSEQ among the changes told (0: none); the next fetch may start there.
    std::uint64_t highestModSeq = 0;
    // False when something was told that cannot be placed (a FETCH of flags without its UID,
    // too many vanished UIDs to hold): only a whole search then says what the folder holds.
    bool complete = true;
};

struct ImapEnvelope {
    std::uint32_t uid = 0;
    std::string headers;           // the header fields asked for, raw
    std::int64_t internalDate = 0; // seconds since 1970, UTC
    bool hasInternalDate = false;
    bool seen = false;
    std::uint32_t attachmentCount = 0;
};

struct ImapClient {
    ImapClient() = default;
    ImapClient(const ImapClient &) = delete;
    ImapClient &operator=(const ImapClient &) = delete;

    NetStream net;
    std::set<std::string> capabilities; // upper case
    bool loggedIn = false;
    unsigned nextTag = 1;
    ImapMailboxState mailbox; // the selected folder, kept up to date
    std::string selected;     // "" when none
    // Set by every untagged EXISTS, EXPUNGE, VANISHED or FETCH (a change in the folder);
    // the caller clears it.
    bool changed = false;
    // Counts the notices that what the folder holds changed: an EXISTS with a new count, an
    // EXPUNGE, a VANISHED that is not EARLIER. Told after a search's or a fetch's answer, the
    // change may be missing from it; only the count moving tells the caller so.
    std::uint32_t folderTold = 0;
    bool idling = false;
    // ENABLE QRESYNC was accepted on this connection: expunges come as VANISHED, and a
    // CHANGEDSINCE fetch can tell them.
    bool qresync = false;
    std::string idleTag;
    unsigned callTimeoutMs = IMAP_CALL_TIMEOUT_MS;
    ImapFailure failure = ImapFailure::None;
    NetStatus netStatus = NetStatus::Ok;
    char detail[IMAP_DETAIL_SIZE] = "";
};

bool ImapHas(const ImapClient &client, const char *capability);

// A folder's name in the ANSI code page (as a profile holds it) as the server knows it
// (modified UTF-7). Every folder name the client sends or receives is in that form.
std::string ImapFolderFromAnsi(const std::string &ansi);

// Connects, makes TLS as the account says (implicit, or STARTTLS, which must be offered),
// reads the capabilities and logs in: AUTHENTICATE PLAIN when offered, else LOGIN.
bool ImapOpen(ImapClient &client, const ImapAccount &account);
// LOGOUT and the end of the connection; safe on a client that never opened.
void ImapLogout(ImapClient &client);

// SELECT (or EXAMINE when readOnly) of folder, with CONDSTORE when the server has it (and
// QRESYNC enabled first when it has that); client.mailbox holds what the server said.
bool ImapSelect(ImapClient &client, const std::string &folder, bool readOnly);
// UIDs without \Seen, ascending. Neither search finds a message marked \Deleted; both ask in
// parts, so a folder of any size is found whole.
bool ImapSearchUnseen(ImapClient &client, std::vector<std::uint32_t> *uids);
// UIDs of every message, ascending.
bool ImapSearchAll(ImapClient &client, std::vector<std::uint32_t> *uids);
// UID FETCH 1:* (UID FLAGS MODSEQ) (CHANGEDSINCE modSeq), with VANISHED when QRESYNC is
// enabled: what changed in the folder since modSeq (CONDSTORE, RFC 7162). At most
// vanishedLimit vanished UIDs are held; beyond that the answer is not complete.
bool ImapFetchChangedSince(ImapClient &client, std::uint64_t modSeq, size_t vanishedLimit,
                           ImapChanges *changes);
// Header fields, INTERNALDATE, FLAGS and BODYSTRUCTURE of the messages (BODY.PEEK: nothing
// becomes seen). Messages gone meanwhile are missing from the result; each found one is
// handed to found as it arrives.
bool ImapFetchEnvelopes(ImapClient &client, const std::vector<std::uint32_t> &uids,
                        const std::function<void(ImapEnvelope &&)> &found);
// The whole message (BODY.PEEK[]); *missing when the UID is not in the folder.
bool ImapFetchMessage(ImapClient &client, std::uint32_t uid, std::string *message, bool *missing);
// Adds \Seen to the message.
bool ImapMarkSeen(ImapClient &client, std::uint32_t uid);
// The folder with the special-use attribute (e.g. "\\Trash"), else fallback when it exists;
// "" when neither.
bool ImapFindSpecialFolder(ImapClient &client, const char *attribute, const char *fallback,
                           std::string *folder);
// Moves the message to folder: UID MOVE when the server has MOVE, else UID COPY, \Deleted
// and UID EXPUNGE of this UID alone (UIDPLUS); without UIDPLUS the original keeps \Deleted
// and stays, as a plain EXPUNGE would also remove other clients' deleted messages.
bool ImapMoveMessage(ImapClient &client, std::uint32_t uid, const std::string &folder);
// CREATE of a folder (a folder that exists already counts as made).
bool ImapCreateFolder(ImapClient &client, const std::string &folder);
// APPEND of message to folder with the flags (e.g. "\\Seen"; "" for none).
bool ImapAppend(ImapClient &client, const std::string &folder, const std::string &flags,
                const std::string &message);
bool ImapNoop(ImapClient &client);

// IDLE (RFC 2177), or nothing when the server has no IDLE. Begin starts it; Wait waits at
// most ms for the server to tell of a change (client.changed); End sends DONE and reads
// the command's end.
bool ImapIdleBegin(ImapClient &client);
bool ImapIdleWait(ImapClient &client, unsigned ms);
bool ImapIdleEnd(ImapClient &client);
