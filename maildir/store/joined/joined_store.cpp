// The joined store: the merged walk, the routing of reads and deletes to the mailbox a message
// lives in, and sending through the joined profile's values or the first mailbox's.
#include "store/joined/joined_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/copy_cut.h"
#include "platform/password.h"
#include "smtp/smtp.h"
#include "store/attachments.h"
#include "store/message_block.h"

namespace {

constexpr FLAGS ENVELOPE_PEEK = MAPI_ENVELOPE_ONLY | MAPI_PEEK;
// "\" + 16 hex digits + "\": what a cut identifier starts with.
constexpr size_t CUT_HEAD = 18;

std::uint64_t Fnv1a64(const std::string &text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The cut form of a full identifier for a field of size bytes (size - 1 characters).
std::string CutForm(const std::string &full, size_t size)
{
    char head[CUT_HEAD + 1];
    snprintf(head, sizeof head, "\\%016llx\\", static_cast<unsigned long long>(Fnv1a64(full)));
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
    if (part.heldCount != 0)
        for (lpMapiMessage &block : part.held)
            if (block != nullptr) {
                FreeMapiBlock(block);
                block = nullptr;
            }
    part.heldCount = 0;
    part.held.assign(part.ids.size(), nullptr);
}

lpMapiMessage JoinedStore::TakeHeld(std::uint32_t p, const char *partId, bool search)
{
    JoinedPart &part = parts[p];
    if (part.heldCount == 0)
        return nullptr;
    long position = lastHanded_;
    if (position < 0 || merged_[position].part != p ||
        parts[p].ids[merged_[position].index] != partId)
        position = search ? Locate(p, partId) : -1;
    if (position < 0)
        return nullptr;
    lpMapiMessage &slot = part.held[merged_[position].index];
    lpMapiMessage block = slot;
    if (block != nullptr) {
        slot = nullptr;
        --part.heldCount;
    }
    return block;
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
            // Handed out in an earlier walk or session: look for it among what is listed now.
            if (!walked_)
                StartWalk(MAPI_UNREAD_ONLY);
            const std::string cut = id;
            for (std::uint32_t p = 0; p < parts.size() && found == cut_.end(); ++p)
                for (const std::string &listed : parts[p].ids) {
                    std::string full = FullForm(p, listed);
                    if (full.size() > cut.size() && CutForm(full, cut.size() + 1) == cut) {
                        found = cut_.emplace(cut, std::move(full)).first;
                        break;
                    }
                }
            if (found == cut_.end())
                return false;
        }
        id = found->second.c_str();
    }
    const char *slash = strchr(id, '\\');
    if (slash == nullptr || slash[1] == '\0')
        return false;
    const size_t length = static_cast<size_t>(slash - id);
    for (std::uint32_t p = 0; p < parts.size(); ++p)
        if (parts[p].name.size() == length &&
            _strnicmp(parts[p].name.c_str(), id, length) == 0) {
            *part = p;
            *partId = slash + 1;
            return true;
        }
    return false;
}

bool JoinedStore::ListPart(JoinedPart &part, FLAGS partFlags)
{
    // Into the list kept from the walk before last: its strings are reused, so nothing is
    // allocated while the mailbox stays as it was.
    std::vector<std::string> &listing = part.listing;
    char id[MAPI_LONG_MSGID_SIZE];
    size_t count = 0;
    bool changed = false;
    ULONG rc = part.store->FindNext("", partFlags, id);
    while (rc == SUCCESS_SUCCESS) {
        if (count == listing.size())
            listing.emplace_back(id);
        else
            listing[count] = id;
        changed = changed || count >= part.ids.size() || part.ids[count] != listing[count];
        ++count;
        rc = part.store->FindNext(listing[count - 1].c_str(), partFlags, id);
    }
    listing.resize(count);
    // The first failure ends the walk once the others are handed out.
    if (rc != MAPI_E_NO_MESSAGES && walkEnd_ == MAPI_E_NO_MESSAGES)
        walkEnd_ = rc;
    return changed || count != part.ids.size();
}

void JoinedStore::DatePart(JoinedPart &part, std::vector<std::string> &oldIds,
                           std::vector<std::string> &oldDates)
{
    std::unordered_map<std::string, size_t> before;
    if (!oldDates.empty())
        before.reserve(oldIds.size());
    for (size_t i = 0; i < oldIds.size() && i < oldDates.size(); ++i)
        before.emplace(std::move(oldIds[i]), i);
    part.dates.clear();
    part.dates.reserve(part.ids.size());
    part.held.assign(part.ids.size(), nullptr);
    part.heldCount = 0;
    size_t kept = 0;
    for (size_t i = 0; i < part.ids.size(); ++i) {
        const std::string &partId = part.ids[i];
        auto known = before.find(partId);
        if (known != before.end()) {
            part.dates.push_back(std::move(oldDates[known->second]));
        } else {
            lpMapiMessage block = nullptr;
            ULONG rc = part.store->Read(partId.c_str(), ENVELOPE_PEEK, folders_, &block);
            if (rc == MAPI_E_INVALID_MESSAGE) {
                // Gone since it was listed (another client took it): the walk steps over it.
                continue;
            }
            if (rc != SUCCESS_SUCCESS || block == nullptr) {
                if (walkEnd_ == MAPI_E_NO_MESSAGES)
                    walkEnd_ = rc == SUCCESS_SUCCESS ? MAPI_E_FAILURE : rc;
                break;
            }
            part.dates.emplace_back(block->lpszDateReceived != nullptr ? block->lpszDateReceived
                                                                       : "");
            part.held[kept] = block;
            ++part.heldCount;
        }
        if (kept != i)
            part.ids[kept] = std::move(part.ids[i]);
        ++kept;
    }
    part.ids.resize(kept);
    part.held.resize(kept);
}

void JoinedStore::StartWalk(FLAGS flags)
{
    walked_ = true;
    unreadWalk_ = (flags & MAPI_UNREAD_ONLY) != 0;
    walkEnd_ = MAPI_E_NO_MESSAGES;
    lastHanded_ = -1;
    cut_.clear();
    // The mailboxes' own identifiers are taken in their long form, whatever the caller's.
    const FLAGS partFlags = (flags & MAPI_UNREAD_ONLY) | MAPI_LONG_MSGID;
    bool anyChanged = merged_.empty();
    for (JoinedPart &part : parts) {
        FreeHeld(part);
        if (!ListPart(part, partFlags))
            continue;
        // The new list takes the place of the old, whose dates serve where they can.
        part.ids.swap(part.listing);
        std::vector<std::string> oldDates;
        oldDates.swap(part.dates);
        DatePart(part, part.listing, oldDates);
        anyChanged = true;
    }
    if (!anyChanged) {
        for (Merged &entry : merged_)
            entry.dropped = false;
        return;
    }
    Merge();
}

void JoinedStore::Merge()
{
    merged_.clear();
    bool inOrder = true;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        const std::vector<std::string> &dates = parts[p].dates;
        for (std::uint32_t i = 0; i < parts[p].ids.size(); ++i) {
            merged_.push_back(Merged{p, i});
            inOrder = inOrder && (i == 0 || !(dates[i] < dates[i - 1]));
        }
    }
    auto older = [this](const Merged &x, const Merged &y) {
        return parts[x.part].dates[x.index] < parts[y.part].dates[y.index];
    };
    if (!inOrder) {
        // A mailbox whose own order is not its dates' (an IMAP folder with mail moved in).
        std::stable_sort(merged_.begin(), merged_.end(), older);
        return;
    }
    // Each part in order: merged one into the next, in the list's order, ties to the earlier.
    auto begin = merged_.begin();
    auto middle = begin;
    for (const JoinedPart &part : parts) {
        auto end = middle + static_cast<long>(part.ids.size());
        std::inplace_merge(begin, middle, end, older);
        middle = end;
    }
}

long JoinedStore::Locate(std::uint32_t part, const char *partId) const
{
    const long hint = lastHanded_;
    if (hint >= 0 && merged_[hint].part == part && parts[part].ids[merged_[hint].index] == partId)
        return hint;
    for (size_t i = 0; i < merged_.size(); ++i)
        if (merged_[i].part == part && parts[part].ids[merged_[i].index] == partId)
            return static_cast<long>(i);
    return -1;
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
        if (!Resolve(seed, &p, &partId))
            return MAPI_E_INVALID_MESSAGE;
        // Nearly always the one answered last, which Locate tries first.
        if ((position = Locate(p, partId)) < 0)
            return MAPI_E_INVALID_MESSAGE;
    }
    for (size_t i = static_cast<size_t>(position + 1); i < merged_.size(); ++i) {
        if (merged_[i].dropped)
            continue;
        WriteId(merged_[i], size, out);
        lastHanded_ = static_cast<long>(i);
        return SUCCESS_SUCCESS;
    }
    return walkEnd_;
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
    // Handed over only to the read of what the walk handed out last (as a check reads): any
    // other read that leaves the message as it is keeps its block for that.
    if (lpMapiMessage held = TakeHeld(p, partId, !(flags & MAPI_PEEK))) {
        // The envelope the walk read to date it: the caller's own read gets that block.
        if (flags == ENVELOPE_PEEK) {
            *message = held;
            return SUCCESS_SUCCESS;
        }
        FreeMapiBlock(held);
    }
    ULONG rc = part.store->Read(partId, flags, attachmentFolders, message);
    if (rc == SUCCESS_SUCCESS && !(flags & MAPI_PEEK) && unreadWalk_) {
        long position = Locate(p, partId);
        if (position >= 0)
            merged_[position].dropped = true;
    }
    return rc;
}

ULONG JoinedStore::Delete(const char *id)
{
    std::uint32_t p = 0;
    const char *partId = nullptr;
    if (!Resolve(id, &p, &partId))
        return MAPI_E_INVALID_MESSAGE;
    if (lpMapiMessage held = TakeHeld(p, partId, true))
        FreeMapiBlock(held);
    ULONG rc = parts[p].store->Delete(partId);
    if (rc == SUCCESS_SUCCESS) {
        long position = Locate(p, partId);
        if (position >= 0)
            merged_[position].dropped = true;
    }
    return rc;
}

// The copies go where the mail of the first mailbox is: a joined profile has no folders.
bool JoinedStore::FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds)
{
    return parts.front().store->FileCopy(copy, message, seconds);
}

UINT JoinedStore::TextId(MdStoreText text) const
{
    return parts.front().store->TextId(text);
}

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
