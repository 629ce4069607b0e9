#include "mail/inbox.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/inbox_index.h"
#include "mail/inbox_testing.h"
#include "mail/mapi_binding.h"
#include "mail/new_mail_listener.h"
#include "mail/tip_text.h"
#include "platform/clock.h"
#include "platform/process_state.h"
#include "platform/text.h"
#include "settings/settings.h"

InboxEntry *InboxList = nullptr;
LONG NumNew = 0;
LONG UnreadCount = 0;
LONG FirstScan = 1;
LONG MailUnreachable = 0;
void *(*InboxAllocate)(size_t count, size_t size) = std::calloc;
const NewMailListener *CheckListener = nullptr;

namespace {

const char OutOfMemoryText[] =
    "Out of memory while checking for new messages. You may not be notified of some new "
    "messages.\nMake sure you don't have too many unread messages, or close other applications "
    "to free up memory.";

constexpr int TIME_TEXT_SIZE = 30;

// Design rationale: the list stays the owner and the order of the entries; beside it, an index
// from MessageId to entry answers the check's lookups, which a walk of the list would make
// quadratic in the number of unread messages. The keys view the entries' own MessageId texts,
// so an entry leaves the index before its text is released. IndexedHead remembers the head the
// index was built for, so a list whose head was replaced from outside is indexed afresh.
InboxIdIndex Index;
InboxEntry *IndexedHead = nullptr;
bool IndexBuilt = false;

bool IndexCurrent() { return IndexBuilt && IndexedHead == InboxList; }

// Clearing never reads the keys, so it is safe even when their texts are gone. Without the
// memory for it the index stays unbuilt and lookups walk the list: nothing may throw from here
// up through the window procedure.
void RebuildIndex()
{
    Index.Clear();
    IndexBuilt = true;
    try {
        for (InboxEntry *e = InboxList; e != nullptr; e = e->Next)
            Index.Add(e); // the first of equal ids wins, as in a walk
    } catch (const std::bad_alloc &) {
        Index.Clear(); // lookups walk the list until an index can be had
        IndexBuilt = false;
    }
    IndexedHead = InboxList;
}

bool SortsBefore(const char *text, const char *limit) { return strcmp(text, limit) < 0; }

// The envelope values of one message, cut to the widths they are kept in.
struct Envelope {
    char Author[AUTHOR_SIZE];
    char Subject[SUBJECT_SIZE];
    char Received[ARRIVEDAT_SIZE]; // the first 23 characters: ArrivedAt on a first scan
    SHORT AttachmentCount;
};

// Reads the envelope of one message without marking it read; returns MAPIFreeBuffer's result.
ULONG ReadEnvelope(HWND window, char *messageId, Envelope *envelope)
{
    *envelope = Envelope{};
    lpMapiMessage message = nullptr;
    ULONG result =
        MapiEntryPoints.MAPIReadMail(MapiSession, reinterpret_cast<ULONG_PTR>(window), messageId,
                                     MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message);
    if (result != SUCCESS_SUCCESS || message == nullptr)
        return SUCCESS_SUCCESS; // tracked all the same, with empty values
    if (message->lpOriginator != nullptr)
        CopyCut(envelope->Author, AUTHOR_SIZE, message->lpOriginator->lpszName);
    CopyCut(envelope->Received, ARRIVEDAT_SIZE, message->lpszDateReceived);
    CopyCut(envelope->Subject, SUBJECT_SIZE, message->lpszSubject);
    envelope->AttachmentCount =
        static_cast<SHORT>(message->nFileCount > SHRT_MAX ? SHRT_MAX : message->nFileCount);
    return MapiEntryPoints.MAPIFreeBuffer(message);
}

void ReleaseEntry(InboxEntry *entry)
{
    std::free(entry->MessageId);
    std::free(entry);
}

// A message seen for the first time; false when memory ran out and nothing was kept.
bool AddEntry(const char *messageId, const Envelope &envelope, const char *checkTime)
{
    if (!IndexCurrent())
        RebuildIndex();
    size_t idSize = strlen(messageId) + 1;
    auto *entry = static_cast<InboxEntry *>(InboxAllocate(1, sizeof(InboxEntry)));
    auto *id = static_cast<char *>(InboxAllocate(idSize, 1));
    if (entry == nullptr || id == nullptr) {
        std::free(entry);
        std::free(id);
        return false;
    }
    memcpy(id, messageId, idSize);
    entry->MessageId = id;
    if (IndexBuilt) {
        try {
            Index.Add(entry);
        } catch (const std::bad_alloc &) {
            ReleaseEntry(entry);
            return false;
        }
    }

    CopyCut(entry->Author, AUTHOR_SIZE, envelope.Author);
    CopyCut(entry->Subject, SUBJECT_SIZE, envelope.Subject);
    CopyCut(entry->Received, RECEIVED_SIZE, envelope.Received);
    entry->AttachmentCount = envelope.AttachmentCount;
    if (FirstScan) {
        CopyCut(entry->ArrivedAt, ARRIVEDAT_SIZE, envelope.Received);
        entry->State =
            SortsBefore(entry->Received, AppSettings.LastInbox) ? OldUnread : JustArrived;
    } else {
        CopyCut(entry->ArrivedAt, ARRIVEDAT_SIZE, checkTime);
        entry->State =
            SortsBefore(entry->ArrivedAt, AppSettings.LastInbox) ? OldUnread : JustArrived;
    }

    entry->Next = InboxList;
    if (InboxList != nullptr)
        InboxList->Prev = entry;
    InboxList = entry;
    IndexedHead = InboxList;
    return true;
}

// Unlinks and releases an entry; returns its former Next.
InboxEntry *RemoveEntry(InboxEntry *entry)
{
    bool indexed = IndexCurrent();
    if (indexed)
        Index.Remove(entry);
    InboxEntry *next = entry->Next;
    if (entry->Prev != nullptr)
        entry->Prev->Next = next;
    else
        InboxList = next;
    if (next != nullptr)
        next->Prev = entry->Prev;
    if (indexed)
        IndexedHead = InboxList;
    ReleaseEntry(entry);
    return next;
}

// How a walk ended.
enum class WalkEnd {
    Complete,    // "no more messages", or a failed MAPIFreeBuffer after the message in hand
    Unreachable, // the mail could not be asked, or answered with an error part-way
};

// The walk of the unread messages: every one found is tracked and confirmed.
WalkEnd WalkUnreadMessages(HWND window, const char *checkTime)
{
    // The logon at start found no network: each check tries again, quietly.
    if (MapiLogonDeferred && MapiBound() && MapiSession == 0)
        LogOnMapiWhenReachable(window);
    if (!MapiBound() || MapiSession == 0) // nothing to ask: the check finds nothing
        return MapiLogonDeferred ? WalkEnd::Unreachable : WalkEnd::Complete;
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    char messageId[MAPI_LONG_MSGID_SIZE];
    for (;;) {
        messageId[0] = '\0';
        ULONG found =
            MapiEntryPoints.MAPIFindNext(MapiSession, reinterpret_cast<ULONG_PTR>(window), nullptr,
                                         seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, messageId);
        if (found == MAPI_E_NO_MESSAGES)
            return WalkEnd::Complete;
        if (found != SUCCESS_SUCCESS)
            return WalkEnd::Unreachable;
        messageId[MAPI_LONG_MSGID_SIZE - 1] = '\0';

        Envelope envelope;
        ULONG freed = ReadEnvelope(window, messageId, &envelope);

        InboxEntry *entry = FindInboxEntry(InboxList, messageId);
        if (entry == nullptr) {
            if (!AddEntry(messageId, envelope, checkTime))
                MessageBoxA(window, OutOfMemoryText, "Quillbell", MB_ICONINFORMATION);
        } else if (entry->State != Dismissed) {
            entry->State = SortsBefore(entry->ArrivedAt, AppSettings.LastInbox) ? OldUnread : New;
        }

        if (freed != SUCCESS_SUCCESS)
            return WalkEnd::Complete;
        memcpy(seed, messageId, sizeof seed);
    }
}

// The states of the entries as a check found them, oldest entry last, so that a walk that
// could not reach the mail leaves the entries it did not reach as they were. A walk only puts
// entries at the head, so the entries from before it keep their order at the tail.
struct StatesBefore {
    LONG *states = nullptr;
    size_t count = 0;
    StatesBefore()
    {
        for (InboxEntry *e = InboxList; e != nullptr; e = e->Next)
            ++count;
        if (count > 0)
            states = static_cast<LONG *>(std::calloc(count, sizeof(LONG)));
        size_t i = 0;
        for (InboxEntry *e = InboxList; e != nullptr && states != nullptr; e = e->Next)
            states[i++] = e->State;
    }
    ~StatesBefore() { std::free(states); }
    StatesBefore(const StatesBefore &) = delete;
    StatesBefore &operator=(const StatesBefore &) = delete;

    // Puts back the state of every entry from before the walk that it did not find. Without
    // the memory to have kept them, such an entry gets the state a check that found it would
    // give: nothing is removed or notified again either way.
    void RestoreUnreached() const
    {
        size_t total = 0;
        for (InboxEntry *e = InboxList; e != nullptr; e = e->Next)
            ++total;
        size_t i = 0;
        for (InboxEntry *e = InboxList; e != nullptr; e = e->Next, ++i) {
            if (i < total - count || e->State != Unconfirmed)
                continue;
            if (states != nullptr)
                e->State = states[i - (total - count)];
            else
                e->State = SortsBefore(e->ArrivedAt, AppSettings.LastInbox) ? OldUnread : New;
        }
    }
};

// A check in progress: a second one started from a modal loop inside it would free entries
// under the first one's feet.
bool Checking = false;

} // namespace

InboxEntry *FindInboxEntryLinear(InboxEntry *first, const char *messageId)
{
    for (InboxEntry *e = first; e != nullptr; e = e->Next)
        if (e->MessageId != nullptr && strcmp(e->MessageId, messageId) == 0)
            return e;
    return nullptr;
}

InboxEntry *FindInboxEntry(InboxEntry *first, const char *messageId)
{
    if (messageId == nullptr || first == nullptr)
        return nullptr;
    if (first != InboxList)
        return FindInboxEntryLinear(first, messageId);
    if (!IndexCurrent())
        RebuildIndex();
    if (!IndexBuilt)
        return FindInboxEntryLinear(first, messageId);
    return Index.Find(messageId);
}

void RecountMessages()
{
    UnreadCount = 0;
    NumNew = 0;
    for (InboxEntry *e = InboxList; e != nullptr; e = e->Next) {
        if (e->State == OldUnread) {
            ++UnreadCount;
        } else if (e->State == New || e->State == JustArrived) {
            ++UnreadCount;
            ++NumNew;
        }
    }
    UpdateTipText();
    if (NumNew <= 0) {
        Acknowledged = 1;
        Blinking = 0;
    }
}

void CheckForNewMail(HWND window, bool notifyAgain)
{
    if (Checking)
        return;
    Checking = true;

    NumNew = 0;
    UnreadCount = 0;
    StatesBefore before;
    for (InboxEntry *e = InboxList; e != nullptr; e = e->Next)
        if (e->State != Dismissed)
            e->State = Unconfirmed;
    if (CheckListener != nullptr)
        CheckListener->CheckStarting();
    char checkTime[TIME_TEXT_SIZE];
    FormatLocalNow(checkTime, sizeof checkTime);

    WalkEnd end = WalkUnreadMessages(window, checkTime);
    if (end == WalkEnd::Unreachable)
        before.RestoreUnreached();
    MailUnreachable = end == WalkEnd::Unreachable ? 1 : 0;
    // The first check that reaches the whole Inbox dates what it finds by the received dates;
    // one that could not would make every message it did not reach new at the next.
    if (end == WalkEnd::Complete)
        FirstScan = 0;

    int forDefault = 0;
    int customNotified = 0;
    for (InboxEntry *e = InboxList; e != nullptr;) {
        if (e->State == Unconfirmed) {
            e = RemoveEntry(e);
            continue;
        }
        if (e->State == JustArrived || (e->State == New && notifyAgain)) {
            e->State = New;
            bool stillNotify = true;
            if (CheckListener == nullptr) {
                // nobody to tell
            } else if (CheckListener->NotifyMessage(window, *e, &stillNotify)) {
                if (stillNotify)
                    ++customNotified;
            } else if (!AppSettings.OnlyNotifyCustom) {
                ++forDefault;
            }
        }
        e = e->Next;
    }

    RecountMessages();

    if (!AppSettings.OnlyNotifyCustom && forDefault > 0 && CheckListener != nullptr)
        CheckListener->NotifyDefault(window);

    // Anything notified is New, so NumNew is not 0 here and the recount's end of the alert
    // does not apply.
    if (!notifyAgain && forDefault + customNotified > 0) {
        Acknowledged = 0;
        Blinking = 1;
    }

    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, true));
    if (key)
        WriteRegDword(key, "NumNew", NumNew);
    Checking = false;
}

void ReleaseInboxList()
{
    Index.Clear();
    IndexBuilt = false;
    while (InboxList != nullptr) {
        InboxEntry *next = InboxList->Next;
        ReleaseEntry(InboxList);
        InboxList = next;
    }
}
