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
// Order: by the date each mailbox gives a message (its delivery time to the minute, as Simple
// MAPI tells it), a stable sort: within a minute the list's order, then each mailbox's own.
// A walk reads the envelope of a message it has not dated before, once a session, and keeps
// that block for the caller's envelope read of the same message, so a walk and its reads cost
// what the mailboxes' own do.
//
// A mailbox that fails part-way (a server that cannot be reached) keeps the messages it
// listed before; the walk hands out all the others and then answers that failure instead of
// MAPI_E_NO_MESSAGES.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/profile.h"
#include "store/store.h"

struct JoinedPart {
    std::string name; // the profile, as the list spells it
    std::unique_ptr<MdStore> store;

    // The last walk of this mailbox: its identifiers (long forms) in its own order, and the
    // date of each; and the list of the walk before, whose strings the next walk reuses.
    std::vector<std::string> ids;
    std::vector<std::string> dates;
    std::vector<std::string> listing;
    // Envelope blocks the walk read to date messages (beside ids; null for the others), kept
    // for the caller's read of them, and how many there are.
    std::vector<lpMapiMessage> held;
    size_t heldCount = 0;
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
    // Lists the part again into its listing; false when that is the list of the walk before.
    bool ListPart(JoinedPart &part, FLAGS partFlags);
    // Dates what the part listed anew, from the dates of its walk before where it can; a
    // failure ends its list before the message that could not be read.
    void DatePart(JoinedPart &part, std::vector<std::string> &oldIds,
                  std::vector<std::string> &oldDates);
    void FreeHeld(JoinedPart &part);
    // Takes the held block of a message out of the part (null when there is none): of the
    // message handed out last, or (search) of any.
    lpMapiMessage TakeHeld(std::uint32_t part, const char *partId, bool search);
    // The part and the mailbox's identifier of a joined identifier; false when it names none.
    // *partId points into id or into what the store keeps, for the call's length.
    bool Resolve(const char *id, std::uint32_t *part, const char **partId);
    // "<profile>\<the mailbox's identifier>": the identifier in full.
    std::string FullForm(std::uint32_t part, const std::string &partId) const;
    // Writes the joined identifier of a merged message as it fits a field of size bytes.
    void WriteId(const Merged &entry, size_t size, char *out);
    // The merged position of a message, or -1; the one answered last is tried first.
    long Locate(std::uint32_t part, const char *partId) const;
    // Orders merged_ by date: a merge of the parts where each is in date order already.
    void Merge();

    char profile_[MD_PROFILE_SIZE] = "";
    std::string smtpText_; // the joined profile's own SmtpServer ("": the first mailbox's)

    bool walked_ = false;
    bool unreadWalk_ = false;
    ULONG walkEnd_ = MAPI_E_NO_MESSAGES;
    std::vector<Merged> merged_;
    long lastHanded_ = -1;           // the merged position FindNext answered last
    std::unordered_map<std::string, std::string> cut_; // cut identifier -> its full form
    std::vector<std::string> folders_; // attachment folders of reads made for dating
};
