#include "store/maildir/mailbox.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/mdcore.h"
#include "simple_mapi.h"

namespace {

// A folder changed less than this long before it was listed may change again within the
// same tick of its modification time, so such a listing is not trusted. FAT keeps times in
// steps of 2 s; other file systems in far finer ones (a Unix kernel's coarse clock ticks
// every few milliseconds). A time on a 2 s step is taken for FAT's: on a finer file system
// that costs at most one more listing.
constexpr std::uint64_t FAT_STEP = 2ULL * 10000000ULL; // 2 s in FILETIME units
constexpr std::uint64_t FINE_STEP = 1000000ULL;        // 100 ms

std::uint64_t RacyInterval(std::uint64_t folderTime)
{
    return folderTime % FAT_STEP == 0 ? FAT_STEP : FINE_STEP;
}

std::uint64_t ToNumber(const FILETIME &time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t NowAsFileTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ToNumber(now);
}

bool FolderTime(const std::string &folder, std::uint64_t *time)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *time = ToNumber(data.ftLastWriteTime);
    return true;
}

HANDLE FindFirst(const std::string &pattern, WIN32_FIND_DATAA *data)
{
    // The basic level skips the short names; older systems know only the standard one.
    HANDLE find = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        find = FindFirstFileExA(pattern.c_str(), FindExInfoStandard, data, FindExSearchNameMatch,
                                nullptr, 0);
    return find;
}

void AddFile(const WIN32_FIND_DATAA &data, MdFolderListing &listing)
{
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return;
    std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    AddMessageFile(listing, data.cFileName, size, ToNumber(data.ftLastWriteTime));
}

bool ListFolder(const std::string &folder, MdFolderListing &listing)
{
    std::uint64_t before = 0;
    if (!FolderTime(folder, &before))
        return false;
    // Left to grow as blocks do by themselves, doubling: blocks made to the measure of each
    // listing, a little bigger each time mail came, would leave a trail of freed blocks each
    // too small for the next, and the heap of a session that lists often growing with it.
    MdFolderListing listed;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirst(folder + "\\*", &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_NO_MORE_FILES)
            return false;
    } else {
        do
            AddFile(data, listed);
        while (FindNextFileA(find, &data));
        FindClose(find);
    }
    listing.files = std::move(listed.files);
    listing.names = std::move(listed.names);
    listing.folderTime = before;
    listing.trusted = NowAsFileTime() >= before + RacyInterval(before);
    return true;
}

const MdFolderListing &ListingOf(const MdMailbox &box, const MdWalkEntry &entry)
{
    return entry.listedInCur ? box.curFolder : box.newFolder;
}

std::string_view IdOf(const MdMailbox &box, const MdWalkEntry &entry)
{
    const MdFolderListing &listing = ListingOf(box, entry);
    return listing.IdOf(listing.files[entry.file]);
}

// A short form of id no other message has, into form (which formPositions then views),
// registered for position.
void RegisterUniqueForm(MdMailbox &box, std::string_view id, size_t limit, std::uint32_t position,
                        std::string &form)
{
    const std::string whole(id);
    form = mdcore::ShortId(whole, limit);
    for (unsigned n = 1; box.formPositions.count(form) != 0; ++n)
        form = mdcore::ShortId(whole + "/" + std::to_string(n), limit);
    box.formPositions.emplace(form, position);
}

// Takes out the bytes of dropped envelopes once they are a good part of the whole.
void CompactEnvelopes(MdMailbox &box)
{
    std::vector<std::uint32_t> owner; // record -> the position linked to it
    box.envelopes.Compact([&](std::uint32_t from, std::uint32_t to) {
        if (owner.empty()) {
            owner.assign(box.envelopes.records.size(), MdEnvelopeStore::NONE);
            for (size_t p = 0; p < box.walkEnvelopes.size(); ++p)
                if (box.walkEnvelopes[p] != MdEnvelopeStore::NONE)
                    owner[box.walkEnvelopes[p]] = static_cast<std::uint32_t>(p);
        }
        if (owner[from] != MdEnvelopeStore::NONE)
            box.walkEnvelopes[owner[from]] = to;
    });
}

// The walk is built again after every change the session learns of: it reuses what the last
// walk allocated, since tens of thousands of small allocations and frees cost more than the
// rest of a rebuild.
void RebuildWalk(MdMailbox &box)
{
    std::vector<MdWalkEntry> &walk = box.walk;
    walk.clear();
    // Grown as a vector grows by itself: room made to measure at every delivery would leave
    // a trail of freed blocks each a little too small for the next.
    const size_t listed = box.newFolder.files.size() + box.curFolder.files.size();
    if (walk.capacity() < listed)
        walk.reserve(std::max(listed, walk.capacity() * 2));
    auto idOfEntry = [&](std::uint32_t position) { return IdOf(box, walk[position]); };
    // new/ is listed before cur/, so a message another client moved in between shows up in
    // both; the cur/ entry is the later state.
    box.positions.Reset(walk.capacity());
    for (const MdFolderListing *listing : {&box.newFolder, &box.curFolder}) {
        const bool cur = listing == &box.curFolder;
        for (size_t i = 0; i < listing->files.size(); ++i) {
            MdWalkEntry entry;
            entry.file = static_cast<std::uint32_t>(i);
            entry.listedInCur = entry.inCur = cur;
            entry.unread = listing->files[i].unread;
            std::uint32_t &slot = box.positions.Slot(listing->IdOf(listing->files[i]), idOfEntry);
            if (slot != MdIdTable::EMPTY) {
                if (cur)
                    walk[slot] = entry;
                continue;
            }
            slot = static_cast<std::uint32_t>(walk.size());
            walk.push_back(entry);
        }
    }
    std::sort(walk.begin(), walk.end(), [&](const MdWalkEntry &a, const MdWalkEntry &b) {
        const MdFolderListing &la = ListingOf(box, a), &lb = ListingOf(box, b);
        const MdMessageFile &fa = la.files[a.file], &fb = lb.files[b.file];
        if (fa.deliveryTime != fb.deliveryTime)
            return fa.deliveryTime < fb.deliveryTime;
        return la.IdOf(fa) < lb.IdOf(fb);
    });
    box.positions.Reset(walk.size());
    for (size_t i = 0; i < walk.size(); ++i)
        box.positions.Slot(IdOf(box, walk[i]), idOfEntry) = static_cast<std::uint32_t>(i);
    box.nextUnread.assign(walk.size() + 1, static_cast<std::uint32_t>(walk.size()));
    for (size_t i = walk.size(); i-- > 0;)
        box.nextUnread[i] = walk[i].unread ? static_cast<std::uint32_t>(i) : box.nextUnread[i + 1];
    // A short form holds a '/', which no name does, so it never hides another message's own
    // name. Two forms of different names can still meet (the hash is short): the later one
    // gets a form of its own.
    box.formPositions.clear();
    box.idForms.clear();
    for (size_t i = 0; i < walk.size(); ++i) {
        std::string_view id = IdOf(box, walk[i]);
        if (id.size() < MAPI_SHORT_MSGID_SIZE)
            continue;
        auto position = static_cast<std::uint32_t>(i);
        MdMailbox::IdForms &forms = box.idForms[position];
        RegisterUniqueForm(box, id, MAPI_SHORT_MSGID_SIZE, position, forms.shortForm);
        if (id.size() < MAPI_LONG_MSGID_SIZE)
            forms.longForm = std::string(id);
        else
            RegisterUniqueForm(box, id, MAPI_LONG_MSGID_SIZE, position, forms.longForm);
    }
    box.renamed.clear();
    // Each kept envelope is linked to its message's new place; the envelopes of messages that
    // left the Maildir go with them: a session that lasts for weeks would otherwise keep one
    // for every message it ever read. Of two for one message, the later one holds.
    MdEnvelopeStore &envelopes = box.envelopes;
    box.walkEnvelopes.assign(walk.size(), MdEnvelopeStore::NONE);
    for (size_t i = envelopes.records.size(); i-- > 0;) {
        const MdEnvelopeRecord &record = envelopes.records[i];
        if (!record.live)
            continue;
        std::uint32_t position = box.positions.Find(envelopes.Id(record), idOfEntry);
        if (position != MdIdTable::EMPTY && box.walkEnvelopes[position] == MdEnvelopeStore::NONE)
            box.walkEnvelopes[position] = static_cast<std::uint32_t>(i);
        else
            envelopes.Drop(static_cast<std::uint32_t>(i));
    }
    CompactEnvelopes(box);
    // Every entry is new and holds no received text yet: none to clear for this zone.
    box.receivedZone = box.zone.number;
    box.lastHanded = MD_NOT_FOUND;
}

} // namespace

std::string FolderPath(const MdMailbox &box, bool cur)
{
    return box.root + (cur ? "\\cur" : "\\new");
}

std::string_view FileNameAt(const MdMailbox &box, size_t position)
{
    const MdWalkEntry &entry = box.walk[position];
    if (!box.renamed.empty()) {
        auto renamed = box.renamed.find(static_cast<std::uint32_t>(position));
        if (renamed != box.renamed.end())
            return renamed->second;
    }
    const MdFolderListing &listing = ListingOf(box, entry);
    return listing.NameOf(listing.files[entry.file]);
}

std::string MessagePath(const MdMailbox &box, size_t position)
{
    std::string path = FolderPath(box, box.walk[position].inCur);
    path += '\\';
    path += FileNameAt(box, position);
    return path;
}

MdMessageFile &FileAt(MdMailbox &box, size_t position)
{
    const MdWalkEntry &entry = box.walk[position];
    return (entry.listedInCur ? box.curFolder : box.newFolder).files[entry.file];
}

const MdMessageFile &FileAt(const MdMailbox &box, size_t position)
{
    const MdWalkEntry &entry = box.walk[position];
    return ListingOf(box, entry).files[entry.file];
}

std::string_view IdAt(const MdMailbox &box, size_t position)
{
    return IdOf(box, box.walk[position]);
}

bool RefreshMailbox(MdMailbox &box)
{
    bool changed = false, ok = true;
    for (bool cur : {false, true}) {
        MdFolderListing &listing = cur ? box.curFolder : box.newFolder;
        MdFolderWatch &watch = cur ? box.curWatch : box.newWatch;
        std::string folder = FolderPath(box, cur);
        std::uint64_t time = 0;
        if (!FolderTime(folder, &time)) {
            ok = false;
            break;
        }
        MdLearned learned = LearnFolderChanges(folder, time, watch, listing);
        if (learned == MdLearned::Changes)
            changed = true;
        if (learned != MdLearned::List)
            continue;
        // Watched from before the listing on, so nothing that changes meanwhile is missed.
        if (!watch.Active())
            watch.Start(folder);
        if (!ListFolder(folder, listing)) {
            ok = false;
            break;
        }
        changed = true;
        // A listing that can be trusted is kept in the index, so a restart need not list again.
        if (listing.trusted)
            box.envelopesChanged = true;
    }
    // The walk points into the listings: whatever changed in them is taken in, even when the
    // other folder could not be listed.
    if (changed || (ok && box.nextUnread.empty()))
        RebuildWalk(box);
    return ok;
}

long FindMessage(const MdMailbox &box, const char *id)
{
    if (id == nullptr || *id == '\0')
        return MD_NOT_FOUND;
    const long hint = box.lastHanded;
    if (hint >= 0 && static_cast<size_t>(hint) < box.walk.size()) {
        std::string_view handed = IdAt(box, static_cast<size_t>(hint));
        if (strncmp(id, handed.data(), handed.size()) == 0 && id[handed.size()] == '\0')
            return hint;
    }
    const std::string_view key(id);
    std::uint32_t found =
        box.positions.Find(key, [&](std::uint32_t position) { return IdAt(box, position); });
    if (found != MdIdTable::EMPTY)
        return static_cast<long>(found);
    if (box.formPositions.empty())
        return MD_NOT_FOUND;
    auto form = box.formPositions.find(key);
    return form == box.formPositions.end() ? MD_NOT_FOUND : static_cast<long>(form->second);
}

size_t NextMessage(const MdMailbox &box, long position, bool unreadOnly)
{
    size_t next = static_cast<size_t>(position + 1);
    const size_t end = box.walk.size();
    // Messages this session read or deleted since the walk was built are stepped over.
    while (next < end) {
        if (unreadOnly)
            next = box.nextUnread[next];
        if (next >= end)
            break;
        const MdWalkEntry &entry = box.walk[next];
        if (!entry.gone && (!unreadOnly || entry.unread))
            return next;
        ++next;
    }
    return end;
}

std::string_view MessageIdFor(const MdMailbox &box, size_t position, bool longForm)
{
    std::string_view name = IdAt(box, position);
    if (name.size() < static_cast<size_t>(longForm ? MAPI_LONG_MSGID_SIZE : MAPI_SHORT_MSGID_SIZE))
        return name;
    const MdMailbox::IdForms &forms = box.idForms.at(static_cast<std::uint32_t>(position));
    return longForm ? forms.longForm : forms.shortForm;
}

void MdIdTable::Reset(size_t count)
{
    size_t size = 16;
    while (size < count * 2)
        size *= 2;
    slots_.assign(size, EMPTY);
}
