// A fake Simple MAPI library over a scripted in-memory store, for tests of the notifier.
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fake_mapi_control.h"
#include "simple_mapi.h"

namespace {

// MAPILogon hands this value out. MAPIFindNext and MAPIReadMail refuse any other session; the
// remaining calls that take one only log it or ignore it.
constexpr LHANDLE FakeSession = 0x5150;

struct StoredMessage {
    std::string id;
    // These flags keep a null text apart from an empty one, which the strings below cannot do:
    // both are stored as "".
    bool hasAuthor, hasSubject, hasReceived, hasOriginator;
    std::string author, subject, received;
    ULONG fileCount;
};

// A MapiMessage handed out by MAPIReadMail, with the texts it points into.
struct IssuedMessage {
    // The pointers in message lead to the other fields of the same object, so it must stay at one
    // address once filled in.
    MapiMessage message;
    MapiRecipDesc originator;
    std::string author, subject, received;
};

std::vector<StoredMessage> Store;
// Index in Store of each id. It must change together with Store, and ids should be unique: for a
// repeated id only the last position is kept.
std::unordered_map<std::string, size_t> Positions;
std::map<std::string, int> Calls;
// Keyed by function name and call number, where number 0 stands for every call.
std::map<std::pair<std::string, int>, ULONG> Scripted;
std::string Log;
bool Logging = true;
// Handed-out messages by the address the caller holds, until MAPIFreeBuffer.
std::unordered_map<void *, std::unique_ptr<IssuedMessage>> Issued;

// Erasing from the middle of Store shifts every later message down by one, so all positions are
// rebuilt.
void Reindex()
{
    Positions.clear();
    for (size_t i = 0; i < Store.size(); ++i)
        Positions[Store[i].id] = i;
}

// Counts the call; true with *result set when the test scripted a result for it.
bool Scripted_(const char *function, ULONG *result)
{
    int n = ++Calls[function];
    // An entry for the exact call wins over the one for every call. With results set for calls 2
    // and 0, the second call returns the former and all others the latter.
    auto it = Scripted.find({function, n});
    if (it == Scripted.end())
        it = Scripted.find({function, 0});
    if (it == Scripted.end())
        return false;
    *result = it->second;
    return true;
}

// The quotes make an empty text show as "" in the log, distinct from null.
std::string Text(const char *s) { return s ? std::string("\"") + s + "\"" : "null"; }

void Note(const std::string &line)
{
    if (Logging)
        Log += line + "\n";
}

std::string Hex(unsigned long v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%lx", v);
    return b;
}

} // namespace

extern "C" {

// Issued is left alone: messages a caller still holds stay valid, and FakeMapi_Outstanding goes on
// counting them across a reset.
void FakeMapi_Reset()
{
    Store.clear();
    Positions.clear();
    Calls.clear();
    Scripted.clear();
    Log.clear();
    Logging = true;
}

void FakeMapi_AddMessage(const char *id, const char *author, const char *subject,
                         const char *received, ULONG fileCount, BOOL hasOriginator)
{
    StoredMessage m{id,
                    author != nullptr,
                    subject != nullptr,
                    received != nullptr,
                    hasOriginator != FALSE,
                    author ? author : "",
                    subject ? subject : "",
                    received ? received : "",
                    fileCount};
    Store.push_back(m);
    Positions[m.id] = Store.size() - 1;
}

void FakeMapi_RemoveMessage(const char *id)
{
    auto it = Positions.find(id);
    // An unknown id is ignored, so removing a message twice is harmless.
    if (it == Positions.end())
        return;
    Store.erase(Store.begin() + static_cast<long>(it->second));
    Reindex();
}

void FakeMapi_SetResult(const char *function, int nthCall, ULONG result)
{
    Scripted[{function, nthCall}] = result;
}

int FakeMapi_CallCount(const char *function)
{
    auto it = Calls.find(function);
    return it == Calls.end() ? 0 : it->second;
}

int FakeMapi_CallLog(char *buffer, int size)
{
    // lstrcpynA copies at most size - 1 characters and always terminates; a null buffer just asks
    // for the length.
    if (buffer != nullptr && size > 0)
        lstrcpynA(buffer, Log.c_str(), size);
    return static_cast<int>(Log.size());
}

int FakeMapi_Outstanding() { return static_cast<int>(Issued.size()); }

void FakeMapi_SetLogging(BOOL on) { Logging = on != FALSE; }

ULONG WINAPI MAPILogon(ULONG_PTR ui, LPSTR profile, LPSTR password, FLAGS flags, ULONG reserved,
                       LPLHANDLE session)
{
    // Logged before the scripted result is looked up, so calls made to fail appear in the log too.
    Note("MAPILogon ui=" + Hex(ui) + " profile=" + Text(profile) + " password=" + Text(password) +
         " flags=" + Hex(flags) + " reserved=" + std::to_string(reserved));
    ULONG result;
    // A scripted result returns before *session is written, even when that result is
    // SUCCESS_SUCCESS.
    if (Scripted_("MAPILogon", &result))
        return result;
    *session = FakeSession;
    return SUCCESS_SUCCESS;
}

ULONG WINAPI MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG reserved)
{
    Note("MAPILogoff session=" + Hex(session) + " ui=" + Hex(ui) + " flags=" + Hex(flags) +
         " reserved=" + std::to_string(reserved));
    ULONG result;
    return Scripted_("MAPILogoff", &result) ? result : SUCCESS_SUCCESS;
}

ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR ui, lpMapiMessage message, FLAGS flags,
                          ULONG reserved)
{
    std::string line = "MAPISendMail session=" + Hex(session) + " ui=" + Hex(ui);
    if (message == nullptr) {
        line += " message=null";
    } else {
        const MapiMessage &m = *message;
        // The originator is logged only as set or null, because its address would differ from run
        // to run. Nothing is added to Store.
        line += " subject=" + Text(m.lpszSubject) + " note=" + Text(m.lpszNoteText) +
                " type=" + Text(m.lpszMessageType) + " date=" + Text(m.lpszDateReceived) +
                " conversation=" + Text(m.lpszConversationID) +
                " originator=" + (m.lpOriginator ? "set" : "null") +
                " recips=" + std::to_string(m.nRecipCount) +
                " files=" + std::to_string(m.nFileCount) + " msgflags=" + Hex(m.flFlags);
    }
    Note(line + " flags=" + Hex(flags) + " reserved=" + std::to_string(reserved));
    ULONG result;
    return Scripted_("MAPISendMail", &result) ? result : SUCCESS_SUCCESS;
}

ULONG WINAPI MAPISendDocuments(ULONG_PTR, LPSTR, LPSTR, LPSTR, ULONG)
{
    // Refused outright without going through Scripted_, so this call is neither counted nor open
    // to a scripted result.
    Note("MAPISendDocuments");
    return MAPI_E_NOT_SUPPORTED;
}

ULONG WINAPI MAPIFindNext(LHANDLE session, ULONG_PTR ui, LPSTR type, LPSTR seed, FLAGS flags,
                          ULONG reserved, LPSTR messageId)
{
    Note("MAPIFindNext session=" + Hex(session) + " ui=" + Hex(ui) + " type=" + Text(type) +
         " seed=" + Text(seed) + " flags=" + Hex(flags) + " reserved=" + std::to_string(reserved));
    ULONG result;
    if (Scripted_("MAPIFindNext", &result))
        return result;
    if (session != FakeSession)
        return MAPI_E_INVALID_SESSION;
    // A null or empty seed starts at the first message, any other continues after the seed. With
    // a, b, c stored, seed "a" is at 0 and gives "b"; seed "c" makes next 3, the end. The type and
    // flags do not filter anything.
    size_t next = 0;
    if (seed != nullptr && seed[0] != '\0') {
        auto it = Positions.find(seed);
        // A seed that has been removed from the store cannot be continued from, so the walk fails
        // here instead of ending normally.
        if (it == Positions.end())
            return MAPI_E_INVALID_MESSAGE;
        next = it->second + 1;
    }
    if (next >= Store.size())
        return MAPI_E_NO_MESSAGES;
    // Up to MAPI_LONG_MSGID_SIZE bytes may be written, terminator included, so the caller's buffer
    // must be that large.
    lstrcpynA(messageId, Store[next].id.c_str(), MAPI_LONG_MSGID_SIZE);
    return SUCCESS_SUCCESS;
}

ULONG WINAPI MAPIReadMail(LHANDLE session, ULONG_PTR ui, LPSTR messageId, FLAGS flags,
                          ULONG reserved, lpMapiMessage *result)
{
    Note("MAPIReadMail session=" + Hex(session) + " ui=" + Hex(ui) + " id=" + Text(messageId) +
         " flags=" + Hex(flags) + " reserved=" + std::to_string(reserved));
    ULONG scripted;
    if (Scripted_("MAPIReadMail", &scripted))
        return scripted;
    if (session != FakeSession)
        return MAPI_E_INVALID_SESSION;
    auto it = Positions.find(messageId ? messageId : "");
    if (it == Positions.end())
        return MAPI_E_INVALID_MESSAGE;
    const StoredMessage &s = Store[it->second];
    // make_unique value-initializes the object, so the fields not assigned below are zero or null.
    auto owned = std::make_unique<IssuedMessage>();
    IssuedMessage *issued = owned.get();
    // The texts are copied so that the issued message outlives its removal from Store.
    issued->author = s.author;
    issued->subject = s.subject;
    issued->received = s.received;
    MapiMessage &m = issued->message;
    m.lpszSubject = s.hasSubject ? &issued->subject[0] : nullptr;
    m.lpszDateReceived = s.hasReceived ? &issued->received[0] : nullptr;
    m.nFileCount = s.fileCount;
    m.flFlags = MAPI_UNREAD;
    if (s.hasOriginator) {
        issued->originator.ulRecipClass = MAPI_ORIG;
        // An originator without a name is a separate case from no originator at all.
        issued->originator.lpszName = s.hasAuthor ? &issued->author[0] : nullptr;
        m.lpOriginator = &issued->originator;
    }
    *result = &issued->message;
    // Keyed by the pointer the caller received, which it later passes to MAPIFreeBuffer. Moving
    // the unique_ptr leaves the object where it is, so its inner pointers stay valid.
    Issued[&issued->message] = std::move(owned);
    return SUCCESS_SUCCESS;
}

ULONG WINAPI MAPISaveMail(LHANDLE, ULONG_PTR, lpMapiMessage, FLAGS, ULONG, LPSTR)
{
    Note("MAPISaveMail");
    return MAPI_E_NOT_SUPPORTED;
}

ULONG WINAPI MAPIDeleteMail(LHANDLE session, ULONG_PTR ui, LPSTR messageId, FLAGS flags,
                            ULONG reserved)
{
    Note("MAPIDeleteMail session=" + Hex(session) + " ui=" + Hex(ui) + " id=" + Text(messageId) +
         " flags=" + Hex(flags) + " reserved=" + std::to_string(reserved));
    ULONG result;
    if (Scripted_("MAPIDeleteMail", &result))
        return result;
    // Succeeds for an unknown or null id as well; neither the session nor the id is checked.
    if (messageId != nullptr)
        FakeMapi_RemoveMessage(messageId);
    return SUCCESS_SUCCESS;
}

ULONG WINAPI MAPIFreeBuffer(LPVOID block)
{
    Note("MAPIFreeBuffer");
    // Released before the scripted result is looked up, so a scripted failure still frees the
    // message. A pointer not in Issued, null included, erases nothing and gives MAPI_E_FAILURE.
    bool known = Issued.erase(block) > 0;
    ULONG result;
    if (Scripted_("MAPIFreeBuffer", &result))
        return result;
    return known ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

ULONG WINAPI MAPIAddress(LHANDLE, ULONG_PTR, LPSTR, ULONG, LPSTR, ULONG, lpMapiRecipDesc, FLAGS,
                         ULONG, ULONG *, lpMapiRecipDesc *)
{
    Note("MAPIAddress");
    return MAPI_E_NOT_SUPPORTED;
}

ULONG WINAPI MAPIDetails(LHANDLE, ULONG_PTR, lpMapiRecipDesc, FLAGS, ULONG)
{
    Note("MAPIDetails");
    return MAPI_E_NOT_SUPPORTED;
}

ULONG WINAPI MAPIResolveName(LHANDLE, ULONG_PTR, LPSTR, FLAGS, ULONG, lpMapiRecipDesc *)
{
    Note("MAPIResolveName");
    return MAPI_E_NOT_SUPPORTED;
}

} // extern "C"
