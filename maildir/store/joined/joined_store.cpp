// The joined store: the merged walk, the routing of reads and deletes to the mailbox a message
// lives in, and sending through the joined profile's values or the first mailbox's.
#include "store/joined/joined_store.h"

#include <cstdio>
#include <cstring>

#include "core/copy_cut.h"
#include "core/text_util.h"
#include "platform/password.h"
#include "smtp/smtp.h"
#include "store/attachments.h"
#include "store/message_block.h"

namespace {

constexpr FLAGS ENVELOPE_PEEK = MAPI_ENVELOPE_ONLY | MAPI_PEEK;
// "\" + 16 hex digits + "\": what a cut identifier starts with.
constexpr size_t CUT_HEAD = 18;

// The cut form of a full identifier for a field of size bytes (size - 1 characters).
std::string CutForm(const std::string &full, size_t size)
{
    char head[CUT_HEAD + 1];
    snprintf(head, sizeof head, "\\%016llx\\",
             static_cast<unsigned long long>(mdcore::Fnv1a64(full)));
    return head + full.substr(0, size - 1 - CUT_HEAD);
}

} // namespace

JoinedStore::JoinedStore(const char *profile)
{
    CopyCut(profile_, sizeof profile_, profile);
    smtpText_ = ReadProfileText(profile_, "SmtpServer");
}

JoinedStore::~JoinedStore()
{
    for (JoinedPart &part : parts)
        FreeHeld(part);
}

void JoinedStore::FreeHeld(JoinedPart &part)
{
    if (part.held != nullptr)
        FreeMapiBlock(part.held);
    part.held = nullptr;
}

std::string JoinedStore::FullForm(std::uint32_t part, const std::string &partId) const
{
    return parts[part].name + '\\' + partId;
}

void JoinedStore::WriteId(const Merged &entry, size_t size, char *out)
{
    const std::string &name = parts[entry.part].name;
    const std::string &partId = parts[entry.part].ids[entry.index];
    if (name.size() + 1 + partId.size() < size) {
        memcpy(out, name.data(), name.size());
        out[name.size()] = '\\';
        memcpy(out + name.size() + 1, partId.c_str(), partId.size() + 1);
        return;
    }
    std::string full = FullForm(entry.part, partId);
    std::string cut = CutForm(full, size);
    memcpy(out, cut.c_str(), cut.size() + 1); // size - 1 characters
    cut_[cut] = std::move(full);
}

bool JoinedStore::Resolve(const char *id, std::uint32_t *part, const char **partId)
{
    if (id == nullptr || *id == '\0')
        return false;
    if (id[0] == '\\') {
        auto found = cut_.find(id);
        if (found == cut_.end()) {
            // Handed out in an earlier walk or session: look for it in this walk, merging on.
            if (!walked_)
                StartWalk(MAPI_UNREAD_ONLY);
            const std::string cut = id;
            for (size_t i = 0; found == cut_.end(); ++i) {
                if (i == merged_.size() && !MergeOne())
                    return false;
                std::string full =
                    FullForm(merged_[i].part, parts[merged_[i].part].ids[merged_[i].index]);
                if (full.size() > cut.size() && CutForm(full, cut.size() + 1) == cut)
                    found = cut_.emplace(cut, std::move(full)).first;
            }
        }
        id = found->second.c_str();
    }
    const char *slash = strchr(id, '\\');
    if (slash == nullptr || slash[1] == '\0')
        return false;
    const size_t length = static_cast<size_t>(slash - id);
    // Profile names are the registry's keys: any case names the same one.
    for (std::uint32_t p = 0; p < parts.size(); ++p)
        if (parts[p].name.size() == length && _strnicmp(parts[p].name.c_str(), id, length) == 0) {
            *part = p;
            *partId = slash + 1;
            return true;
        }
    return false;
}

void JoinedStore::Advance(JoinedPart &part, const char *seed)
{
    FreeHeld(part);
    part.handed = false;
    part.dated = false;
    char id[MAPI_LONG_MSGID_SIZE];
    ULONG rc = part.store->FindNext(seed, partFlags_, id);
    part.hasFront = rc == SUCCESS_SUCCESS;
    if (part.hasFront)
        part.front = id;
    // The first failure ends the walk once the others are handed out.
    else if (rc != MAPI_E_NO_MESSAGES && walkEnd_ == MAPI_E_NO_MESSAGES)
        walkEnd_ = rc;
}

bool JoinedStore::FrontDate(JoinedPart &part)
{
    while (part.hasFront && !part.dated) {
        // Mostly the walk before's next one; else looked up among all it took.
        long before = -1;
        if (part.beforeAt < part.beforeIds.size() && part.beforeIds[part.beforeAt] == part.front) {
            before = static_cast<long>(part.beforeAt);
        } else if (!part.beforeIds.empty()) {
            if (part.beforeIndex.empty())
                for (size_t i = 0; i < part.beforeIds.size(); ++i)
                    part.beforeIndex.emplace(part.beforeIds[i], i);
            auto found = part.beforeIndex.find(part.front);
            if (found != part.beforeIndex.end())
                before = static_cast<long>(found->second);
        }
        if (before >= 0) {
            part.frontDate = part.beforeDates[before];
            part.beforeAt = static_cast<size_t>(before) + 1;
            part.dated = true;
            break;
        }
        lpMapiMessage block = nullptr;
        ULONG rc = part.store->Read(part.front.c_str(), ENVELOPE_PEEK, folders_, &block);
        if (rc == SUCCESS_SUCCESS && block != nullptr) {
            CopyCut(part.frontDate.text, sizeof part.frontDate.text,
                    block->lpszDateReceived != nullptr ? block->lpszDateReceived : "");
            part.held = block;
            part.dated = true;
        } else if (rc == MAPI_E_INVALID_MESSAGE) {
            // Gone since it was listed (another client took it): the walk steps over it.
            const std::string gone = part.front;
            Advance(part, gone.c_str());
        } else {
            if (walkEnd_ == MAPI_E_NO_MESSAGES)
                walkEnd_ = rc == SUCCESS_SUCCESS ? MAPI_E_FAILURE : rc;
            part.hasFront = false;
        }
    }
    return part.hasFront;
}

bool JoinedStore::MergeOne()
{
    // The front handed out last moves on now that the caller has read it.
    for (JoinedPart &part : parts)
        if (part.handed)
            Advance(part, part.ids[part.count - 1].c_str());
    long best = -1;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        if (!FrontDate(parts[p]))
            continue;
        // Strictly older only: within a minute the list's order holds.
        if (best < 0 ||
            strcmp(parts[p].frontDate.text, parts[static_cast<size_t>(best)].frontDate.text) < 0)
            best = static_cast<long>(p);
    }
    if (best < 0)
        return false;
    JoinedPart &part = parts[static_cast<size_t>(best)];
    // Into the strings of an older walk where there are some: nothing allocated in the end.
    if (part.count == part.ids.size()) {
        part.ids.emplace_back();
        part.dates.emplace_back();
    }
    // The front's text goes in, and the front keeps the room of a string of an older walk.
    part.ids[part.count].swap(part.front);
    part.dates[part.count] = part.frontDate;
    merged_.push_back(
        Merged{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(part.count++)});
    part.handed = true;
    return true;
}

void JoinedStore::StartWalk(FLAGS flags)
{
    walked_ = true;
    unreadWalk_ = (flags & MAPI_UNREAD_ONLY) != 0;
    // The mailboxes' own identifiers are taken in their long form, whatever the caller's.
    partFlags_ = (flags & MAPI_UNREAD_ONLY) | MAPI_LONG_MSGID;
    walkEnd_ = MAPI_E_NO_MESSAGES;
    lastHanded_ = -1;
    merged_.clear();
    cut_.clear();
    for (JoinedPart &part : parts) {
        // What the last walk took becomes the walk before; its older strings take this one.
        part.ids.swap(part.beforeIds);
        part.dates.swap(part.beforeDates);
        const size_t took = part.count;
        part.beforeIds.resize(took);
        part.beforeDates.resize(took);
        part.count = 0;
        part.beforeAt = 0;
        part.beforeIndex.clear();
        Advance(part, "");
    }
}

long JoinedStore::Locate(std::uint32_t part, const char *partId)
{
    const long hint = lastHanded_;
    if (hint >= 0 && merged_[hint].part == part && parts[part].ids[merged_[hint].index] == partId)
        return hint;
    for (size_t i = 0;; ++i) {
        if (i == merged_.size() && !MergeOne())
            return -1;
        if (merged_[i].part == part && parts[part].ids[merged_[i].index] == partId)
            return static_cast<long>(i);
    }
}

ULONG JoinedStore::FindNext(const char *seed, FLAGS flags, char *out)
{
    const size_t size = (flags & MAPI_LONG_MSGID) ? MAPI_LONG_MSGID_SIZE : MAPI_SHORT_MSGID_SIZE;
    long position = -1;
    if (seed == nullptr || *seed == '\0') {
        StartWalk(flags);
    } else {
        if (!walked_)
            StartWalk(flags);
        std::uint32_t p = 0;
        const char *partId = nullptr;
        // Nearly always the one answered last; one from before this walk got to it is merged
        // up to.
        if (!Resolve(seed, &p, &partId) || (position = Locate(p, partId)) < 0)
            return MAPI_E_INVALID_MESSAGE;
    }
    for (size_t i = static_cast<size_t>(position + 1);; ++i) {
        if (i == merged_.size() && !MergeOne())
            return walkEnd_;
        if (merged_[i].dropped)
            continue;
        WriteId(merged_[i], size, out);
        lastHanded_ = static_cast<long>(i);
        return SUCCESS_SUCCESS;
    }
}

ULONG JoinedStore::Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
                        lpMapiMessage *message)
{
    // Folders written by reads made for dating belong to the session like any other.
    if (!folders_.empty()) {
        attachmentFolders.insert(attachmentFolders.end(), folders_.begin(), folders_.end());
        folders_.clear();
    }
    std::uint32_t p = 0;
    const char *partId = nullptr;
    if (!Resolve(id, &p, &partId))
        return MAPI_E_INVALID_MESSAGE;
    JoinedPart &part = parts[p];
    if (part.held != nullptr && part.handed && part.ids[part.count - 1] == partId) {
        // The envelope the walk read to date the message it handed out last: the caller's own
        // envelope read of it gets that block.
        if (flags == ENVELOPE_PEEK) {
            *message = part.held;
            part.held = nullptr;
            return SUCCESS_SUCCESS;
        }
        FreeHeld(part);
    }
    ULONG rc = part.store->Read(partId, flags, attachmentFolders, message);
    if (rc == SUCCESS_SUCCESS && !(flags & MAPI_PEEK) && unreadWalk_)
        Drop(p, partId);
    return rc;
}

ULONG JoinedStore::Delete(const char *id)
{
    std::uint32_t p = 0;
    const char *partId = nullptr;
    if (!Resolve(id, &p, &partId))
        return MAPI_E_INVALID_MESSAGE;
    JoinedPart &part = parts[p];
    if (part.held != nullptr &&
        (part.handed ? part.ids[part.count - 1] == partId : part.front == partId))
        FreeHeld(part);
    ULONG rc = part.store->Delete(partId);
    if (rc == SUCCESS_SUCCESS)
        Drop(p, partId);
    return rc;
}

// A message read or deleted is left out of the rest of this walk. Only what the walk handed
// out is looked for: what it has not reached, the mailbox itself no longer lists.
void JoinedStore::Drop(std::uint32_t part, const char *partId)
{
    const long hint = lastHanded_;
    if (hint >= 0 && merged_[hint].part == part && parts[part].ids[merged_[hint].index] == partId) {
        merged_[hint].dropped = true;
        return;
    }
    for (Merged &entry : merged_)
        if (entry.part == part && parts[part].ids[entry.index] == partId)
            entry.dropped = true;
}

// The copies go where the mail of the first mailbox is: a joined profile has no folders.
bool JoinedStore::FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds)
{
    return parts.front().store->FileCopy(copy, message, seconds);
}

UINT JoinedStore::TextId(MdStoreText text) const { return parts.front().store->TextId(text); }

std::string JoinedStore::SmtpServerText() const
{
    return smtpText_.empty() ? parts.front().store->SmtpServerText() : smtpText_;
}

// The joined profile's own server: "SmtpSecurity" (starttls when missing: nothing older to
// keep working here), "SmtpUser" with the password remembered for the joined profile.
bool JoinedStore::OutgoingServer(SmtpServer *server) const
{
    if (smtpText_.empty())
        return parts.front().store->OutgoingServer(server);
    std::string security = ReadProfileText(profile_, "SmtpSecurity");
    SmtpSecurity chosen = SmtpSecurity::StartTls;
    if (!security.empty() && !ParseSmtpSecurity(security.c_str(), &chosen))
        return false;
    if (!ParseSmtpServer(smtpText_.c_str(), server, chosen))
        return false;
    server->user = ReadProfileText(profile_, "SmtpUser");
    if (!server->user.empty())
        LoadImapPassword(ProfileKeyPath(profile_).c_str(), &server->password);
    return true;
}

std::string JoinedStore::SenderProfile() const
{
    return smtpText_.empty() ? parts.front().name : std::string();
}

void JoinedStore::Close()
{
    for (JoinedPart &part : parts) {
        FreeHeld(part);
        part.store->Close();
    }
    for (const std::string &folder : folders_)
        RemoveAttachmentFolder(folder);
    folders_.clear();
}
