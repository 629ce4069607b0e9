// The joined store: the merged walk, the routing of reads and deletes to the mailbox a message
// lives in, and sending through the joined profile's values or the first mailbox's.
#include "store/joined/joined_store.h"

#include <algorithm>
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

// The same identifier: the same text, mostly at the same place.
bool SameId(const char *a, const char *b) { return a == b || strcmp(a, b) == 0; }

} // namespace

char *JoinedIds::Room()
{
    if (bytes.size() - used < MAPI_LONG_MSGID_SIZE)
        bytes.resize(std::max<size_t>(2 * bytes.size(), used + MAPI_LONG_MSGID_SIZE));
    return bytes.data() + used;
}

void JoinedIds::Take(size_t length, const JoinedDate &date)
{
    starts.push_back(static_cast<std::uint32_t>(used));
    dates.push_back(date);
    used += length + 1;
}

void JoinedIds::Clear()
{
    used = 0;
    starts.clear();
    dates.clear();
}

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

std::string JoinedStore::FullForm(std::uint32_t part, const char *partId) const
{
    return parts[part].name + '\\' + partId;
}

void JoinedStore::WriteId(const Merged &entry, size_t size, char *out)
{
    const std::string &name = parts[entry.part].name;
    const char *partId = parts[entry.part].ids.At(entry.index);
    const size_t length = parts[entry.part].ids.Length(entry.index);
    if (name.size() + 1 + length < size) {
        memcpy(out, name.data(), name.size());
        out[name.size()] = '\\';
        memcpy(out + name.size() + 1, partId, length + 1);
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
                    FullForm(merged_[i].part, parts[merged_[i].part].ids.At(merged_[i].index));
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

bool JoinedStore::ResolveLastHanded(const char *id, std::uint32_t *part,
                                    const char **partId) const
{
    if (lastHanded_ < 0)
        return false;
    const Merged &entry = merged_[static_cast<size_t>(lastHanded_)];
    const std::string &name = parts[entry.part].name;
    const char *handed = parts[entry.part].ids.At(entry.index);
    if (strncmp(id, name.c_str(), name.size()) != 0 || id[name.size()] != '\\' ||
        strcmp(id + name.size() + 1, handed) != 0)
        return false;
    *part = entry.part;
    *partId = handed;
    return true;
}

// The seed, when it is one of part's ids, is taken after Room: the front is written there.
void JoinedStore::Advance(JoinedPart &part, const char *seed)
{
    FreeHeld(part);
    part.handed = false;
    part.dated = false;
    char *front = part.ids.Room();
    ULONG rc = part.store->FindNext(seed, partFlags_, front);
    part.hasFront = rc == SUCCESS_SUCCESS;
    if (part.hasFront)
        part.frontLength = strlen(front);
    // The first failure ends the walk once the others are handed out.
    else if (rc != MAPI_E_NO_MESSAGES && walkEnd_ == MAPI_E_NO_MESSAGES)
        walkEnd_ = rc;
}

bool JoinedStore::FrontDate(JoinedPart &part)
{
    while (part.hasFront && !part.dated) {
        // Mostly the walk before's next one; else looked up among all it took.
        const char *front = part.ids.End();
        long before = -1;
        if (part.beforeAt < part.before.Count() &&
            part.before.Length(part.beforeAt) == part.frontLength &&
            memcmp(part.before.At(part.beforeAt), front, part.frontLength) == 0) {
            before = static_cast<long>(part.beforeAt);
        } else if (part.before.Count() > 0) {
            if (part.beforeIndex.empty())
                for (size_t i = 0; i < part.before.Count(); ++i)
                    part.beforeIndex.emplace(
                        std::string_view(part.before.At(i), part.before.Length(i)), i);
            auto found =
                part.beforeIndex.find(std::string_view(front, part.frontLength));
            if (found != part.beforeIndex.end())
                before = static_cast<long>(found->second);
        }
        if (before >= 0) {
            part.frontDate = part.before.dates[static_cast<size_t>(before)];
            part.beforeAt = static_cast<size_t>(before) + 1;
            part.dated = true;
            break;
        }
        lpMapiMessage block = nullptr;
        ULONG rc = part.store->Read(front, ENVELOPE_PEEK, folders_, &block);
        if (rc == SUCCESS_SUCCESS && block != nullptr) {
            part.frontDate = JoinedDate{}; // zeros after the text: dates compare whole
            CopyCut(part.frontDate.text, sizeof part.frontDate.text,
                    block->lpszDateReceived != nullptr ? block->lpszDateReceived : "");
            part.held = block;
            part.dated = true;
        } else if (rc == MAPI_E_INVALID_MESSAGE) {
            // Gone since it was listed (another client took it): the walk steps over it.
            const std::string gone = front; // Advance writes the next one over it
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
        if (part.handed) {
            part.ids.Room();
            Advance(part, part.ids.At(part.ids.Count() - 1));
        }
    long best = -1;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        if (!FrontDate(parts[p]))
            continue;
        // Strictly older only: within a minute the list's order holds.
        if (best < 0 ||
            memcmp(parts[p].frontDate.text, parts[static_cast<size_t>(best)].frontDate.text,
                   sizeof(JoinedDate::text)) < 0)
            best = static_cast<long>(p);
    }
    if (best < 0)
        return false;
    JoinedPart &part = parts[static_cast<size_t>(best)];
    merged_.push_back(Merged{static_cast<std::uint32_t>(best),
                             static_cast<std::uint32_t>(part.ids.Count())});
    part.ids.Take(part.frontLength, part.frontDate);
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
        // What the last walk took becomes the walk before; the block before takes this one.
        part.beforeIndex.clear();
        std::swap(part.ids, part.before);
        part.ids.Clear();
        part.beforeAt = 0;
        Advance(part, "");
    }
}

long JoinedStore::Locate(std::uint32_t part, const char *partId)
{
    // partId is the caller's text or a cut form's: merging on does not move it.
    for (size_t i = 0;; ++i) {
        if (i == merged_.size() && !MergeOne())
            return -1;
        if (merged_[i].part == part && strcmp(parts[part].ids.At(merged_[i].index), partId) == 0)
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
        if (ResolveLastHanded(seed, &p, &partId))
            position = lastHanded_;
        else if (!Resolve(seed, &p, &partId) || (position = Locate(p, partId)) < 0)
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
    if (!ResolveLastHanded(id, &p, &partId) && !Resolve(id, &p, &partId))
        return MAPI_E_INVALID_MESSAGE;
    JoinedPart &part = parts[p];
    if (part.held != nullptr && part.handed && SameId(part.ids.At(part.ids.Count() - 1), partId)) {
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
        SameId(part.handed ? part.ids.At(part.ids.Count() - 1) : part.ids.End(), partId))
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
    if (hint >= 0 && merged_[hint].part == part &&
        SameId(parts[part].ids.At(merged_[hint].index), partId)) {
        merged_[hint].dropped = true;
        return;
    }
    for (Merged &entry : merged_)
        if (entry.part == part && SameId(parts[part].ids.At(entry.index), partId))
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
