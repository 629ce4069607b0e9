// The joined store: several mailboxes (Maildirs, IMAP accounts; each a profile of its own)
// behind one profile. The unread walk is theirs merged, oldest delivery first; every read,
// delete and mark-read goes to the mailbox the message lives in; sending goes out with the
// joined profile's own SMTP values when it has them, else with the first mailbox's, and the
// copies are filed in the first mailbox.
//
// Identifiers: "<profile>\<the mailbox's own identifier>", the profile as the list spells it.
// A profile name never holds a backslash, so the first one ends it, whatever the mailbox's
// identifier holds; the same message has the same identifier in every walk and session, as
// long as the mailbox keeps its own. One that does not fit the caller's field (rare at 512,
// common at 64) is handed out cut: "\<16 hex digits>\<its start>", the digits a 64-bit
// FNV-1a of the whole form; a leading backslash marks it, and it is looked up in the walk.
//
// Order: each mailbox walks in its own order (a Maildir's is its delivery times; an IMAP
// folder's its UIDs, the order mail arrived in it), and the walk takes from the mailboxes the
// oldest front message by the date each gives (the delivery time to the minute, as Simple MAPI
// tells it; within a minute the list's order). A front message not dated before is read once;
// that envelope is what the caller's own envelope read of it gets. So a walk and its reads make
// the same calls in the same order to each mailbox as a walk of that mailbox alone, and cost
// what those do.
//
// A mailbox that fails part-way (a server that cannot be reached) keeps the messages it
// listed before; the walk hands out all the others and then answers that failure instead of
// MAPI_E_NO_MESSAGES.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/profile.h"
#include "store/store.h"

// A date as Simple MAPI gives it, "YYYY/MM/DD HH:MM", kept without a heap block of its own;
// zeros after the text, so two compare in one memcmp as their texts do.
struct JoinedDate {
    char text[20] = "";
};

// The identifiers one walk took from a mailbox, in order, back to back in one block with their
// dates: a walk copies and compares one a message, and strings of their own would be spread
// over the heap. The mailbox's next message is written at the block's end (Room) and stays
// there until it is taken or the walk moves on.
struct JoinedIds {
    std::vector<char> bytes; // its size is the room; the first used bytes hold the identifiers
    size_t used = 0;
    std::vector<std::uint32_t> starts;
    std::vector<JoinedDate> dates;

    size_t Count() const { return starts.size(); }
    const char *At(size_t i) const { return bytes.data() + starts[i]; }
    size_t Length(size_t i) const
    {
        return (i + 1 < starts.size() ? starts[i + 1] : used) - starts[i] - 1;
    }
    // Room for one more identifier at the end; a pointer taken into the block before is
    // stale after it.
    char *Room();
    const char *End() const { return bytes.data() + used; }
    // Takes the identifier written at Room, of length characters.
    void Take(size_t length, const JoinedDate &date);
    void Clear();
};

struct JoinedPart {
    std::string name; // the profile, as the list spells it
    std::unique_ptr<MdStore> store;

    // The front of this walk: the mailbox's next message (at the end of ids), its date once
    // known, the envelope read to date it (null when the date was known), and whether it was
    // handed out (then it is the last of ids, and the mailbox moves on at the next call, once
    // the caller read it).
    bool hasFront = false;
    size_t frontLength = 0;
    bool dated = false;
    JoinedDate frontDate;
    lpMapiMessage held = nullptr;
    bool handed = false;

    // What this walk took from the mailbox, and the same of the walk before, whose dates
    // serve again.
    JoinedIds ids;
    JoinedIds before;
    size_t beforeAt = 0;
    std::unordered_map<std::string_view, size_t> beforeIndex; // built at the first mismatch
};

class JoinedStore final : public MdStore {
public:
    explicit JoinedStore(const char *profile);
    ~JoinedStore() override;

    ULONG FindNext(const char *seed, FLAGS flags, char *out) override;
    ULONG Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
               lpMapiMessage *message) override;
    ULONG Delete(const char *id) override;
    bool FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds) override;
    UINT TextId(MdStoreText text) const override;
    std::string SmtpServerText() const override;
    bool OutgoingServer(SmtpServer *server) const override;
    std::string SenderProfile() const override;
    void Close() override;

    std::vector<JoinedPart> parts;

private:
    struct Merged {
        std::uint32_t part;
        std::uint32_t index;  // into the part's ids
        bool dropped = false; // deleted, or read while the walk is of unread mail
    };

    void StartWalk(FLAGS flags);
    // The part's next message after seed (null: its first) as its front.
    void Advance(JoinedPart &part, const char *seed);
    // The date of the part's front, known or read (false: the part has no more).
    bool FrontDate(JoinedPart &part);
    // Hands out the oldest front into the walk; false when every part is done.
    bool MergeOne();
    void FreeHeld(JoinedPart &part);
    // The part and the mailbox's identifier of a joined identifier; false when it names none.
    // *partId points into id or into what the store keeps, for the call's length.
    bool Resolve(const char *id, std::uint32_t *part, const char **partId);
    // The same for the identifier handed out last, which nearly every call names: no more
    // than one comparison. *partId points into the part's ids, until a merge moves on.
    bool ResolveLastHanded(const char *id, std::uint32_t *part, const char **partId) const;
    // "<profile>\<the mailbox's identifier>": the identifier in full.
    std::string FullForm(std::uint32_t part, const char *partId) const;
    // Writes the joined identifier of a merged message as it fits a field of size bytes.
    void WriteId(const Merged &entry, size_t size, char *out);
    // The walk position of a message, merging on up to it when it is not there yet; -1 when
    // the walk does not hold it.
    long Locate(std::uint32_t part, const char *partId);
    void Drop(std::uint32_t part, const char *partId);

    char profile_[MD_PROFILE_SIZE] = "";
    std::string smtpText_; // the joined profile's own SmtpServer ("": the first mailbox's)

    bool walked_ = false;
    bool unreadWalk_ = false;
    FLAGS partFlags_ = MAPI_UNREAD_ONLY | MAPI_LONG_MSGID;
    ULONG walkEnd_ = MAPI_E_NO_MESSAGES;
    std::vector<Merged> merged_; // what this walk handed out (or will), in order
    long lastHanded_ = -1;       // the position FindNext answered last
    std::unordered_map<std::string, std::string> cut_; // cut identifier -> its full form
    std::vector<std::string> folders_; // attachment folders of reads made for dating
};
