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

void AddFile(const WIN32_FIND_DATAA &data, bool cur, std::vector<MdMessageFile> &files)
{
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return;
    std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    MdMessageFile file;
    if (DescribeMessageFile(data.cFileName, cur, size, ToNumber(data.ftLastWriteTime), file))
        files.push_back(std::move(file));
}

bool ListFolder(const std::string &folder, bool cur, MdFolderListing &listing)
{
    std::uint64_t before = 0;
    if (!FolderTime(folder, &before))
        return false;
    std::vector<MdMessageFile> files;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirst(folder + "\\*", &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_NO_MORE_FILES)
            return false;
    } else {
        do
            AddFile(data, cur, files);
        while (FindNextFileA(find, &data));
        FindClose(find);
    }
    listing.files = std::move(files);
    listing.folderTime = before;
    listing.trusted = NowAsFileTime() >= before + RacyInterval(before);
    return true;
}

bool Earlier(const MdMessageFile &a, const MdMessageFile &b)
{
    if (a.deliveryTime != b.deliveryTime)
        return a.deliveryTime < b.deliveryTime;
    return a.id < b.id;
}

// A short form of id no other message has, into form (which the identifier map then views),
// registered for position.
void RegisterUniqueForm(MdMailbox &box, const std::string &id, size_t limit,
                        std::uint32_t position, std::string &form)
{
    form = mdcore::ShortId(id, limit);
    for (unsigned n = 1; box.positions.count(form) != 0; ++n)
        form = mdcore::ShortId(id + "/" + std::to_string(n), limit);
    box.positions.emplace(form, position);
}

// The walk is built again after every change the session learns of: it reuses what the last
// walk allocated (its entries' texts, the nodes of the identifier map), since tens of thousands
// of small allocations and frees cost more than the rest of a rebuild.
void RebuildWalk(MdMailbox &box)
{
    std::vector<const MdMessageFile *> order;
    order.reserve(box.newFolder.files.size() + box.curFolder.files.size());
    std::unordered_map<std::string_view, std::uint32_t> seen;
    seen.reserve(order.capacity());
    // new/ is listed before cur/, so a message another client moved in between shows up in
    // both; the cur/ entry is the later state.
    for (const MdFolderListing *listing : {&box.newFolder, &box.curFolder})
        for (const MdMessageFile &file : listing->files) {
            auto found = seen.find(file.id);
            if (found != seen.end()) {
                if (file.inCur)
                    order[found->second] = &file;
                continue;
            }
            seen.emplace(file.id, static_cast<std::uint32_t>(order.size()));
            order.push_back(&file);
        }
    std::sort(order.begin(), order.end(),
              [](const MdMessageFile *a, const MdMessageFile *b) { return Earlier(*a, *b); });
    // The map's keys view the texts about to change: its nodes are taken out first.
    std::vector<decltype(box.positions)::node_type> spare;
    spare.reserve(box.positions.size());
    while (!box.positions.empty())
        spare.push_back(box.positions.extract(box.positions.begin()));
    std::vector<MdMessageFile> &walk = box.walk;
    walk.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        walk[i] = *order[i];

    box.positions.reserve(walk.size() * 2);
    auto add = [&](const std::string &id, std::uint32_t position) {
        if (spare.empty()) {
            box.positions.emplace(id, position);
            return;
        }
        auto node = std::move(spare.back());
        spare.pop_back();
        node.key() = id;
        node.mapped() = position;
        box.positions.insert(std::move(node)); // the first of equal keys stays
    };
    box.nextUnread.assign(walk.size() + 1, static_cast<std::uint32_t>(walk.size()));
    for (size_t i = walk.size(); i-- > 0;)
        box.nextUnread[i] = walk[i].unread ? static_cast<std::uint32_t>(i) : box.nextUnread[i + 1];
    // Real names first; a short form holds a '/', which no name does, so it never hides
    // another message's own name. Two forms of different names can still meet (the hash is
    // short): the later one gets a form of its own.
    for (size_t i = 0; i < walk.size(); ++i)
        add(walk[i].id, static_cast<std::uint32_t>(i));
    box.idForms.clear();
    for (size_t i = 0; i < walk.size(); ++i) {
        if (walk[i].id.size() < MAPI_SHORT_MSGID_SIZE)
            continue;
        auto position = static_cast<std::uint32_t>(i);
        MdMailbox::IdForms &forms = box.idForms[position];
        RegisterUniqueForm(box, walk[i].id, MAPI_SHORT_MSGID_SIZE, position, forms.shortForm);
        if (walk[i].id.size() < MAPI_LONG_MSGID_SIZE)
            forms.longForm = walk[i].id;
        else
            RegisterUniqueForm(box, walk[i].id, MAPI_LONG_MSGID_SIZE, position, forms.longForm);
    }
    // The envelopes of messages that left the Maildir go with them: a session that lasts for
    // weeks would otherwise keep one for every message it ever read.
    for (auto e = box.envelopes.begin(); e != box.envelopes.end();)
        e = box.positions.find(e->first) != box.positions.end() ? std::next(e)
                                                                : box.envelopes.erase(e);
    box.walkEnvelopes.clear();
    box.lastHanded = MD_NOT_FOUND;
}

} // namespace

std::string FolderPath(const MdMailbox &box, bool cur)
{
    return box.root + (cur ? "\\cur" : "\\new");
}

std::string MessagePath(const MdMailbox &box, const MdMessageFile &file)
{
    return FolderPath(box, file.inCur) + "\\" + file.fileName;
}

bool RefreshMailbox(MdMailbox &box)
{
    bool changed = false;
    for (bool cur : {false, true}) {
        MdFolderListing &listing = cur ? box.curFolder : box.newFolder;
        MdFolderWatch &watch = cur ? box.curWatch : box.newWatch;
        std::string folder = FolderPath(box, cur);
        std::uint64_t time = 0;
        if (!FolderTime(folder, &time))
            return false;
        MdLearned learned = LearnFolderChanges(folder, cur, time, watch, listing);
        if (learned == MdLearned::Changes)
            changed = true;
        if (learned != MdLearned::List)
            continue;
        // Watched from before the listing on, so nothing that changes meanwhile is missed.
        if (!watch.Active())
            watch.Start(folder);
        if (!ListFolder(folder, cur, listing))
            return false;
        changed = true;
        // A listing that can be trusted is kept in the index, so a restart need not list again.
        if (listing.trusted)
            box.envelopesChanged = true;
    }
    if (changed || box.nextUnread.empty())
        RebuildWalk(box);
    return true;
}

long FindMessage(const MdMailbox &box, const char *id)
{
    if (id == nullptr || *id == '\0')
        return MD_NOT_FOUND;
    const long hint = box.lastHanded;
    if (hint >= 0 && static_cast<size_t>(hint) < box.walk.size() && box.walk[hint].id == id)
        return hint;
    auto found = box.positions.find(std::string_view(id));
    return found == box.positions.end() ? MD_NOT_FOUND : static_cast<long>(found->second);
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
        const MdMessageFile &file = box.walk[next];
        if (!file.gone && (!unreadOnly || file.unread))
            return next;
        ++next;
    }
    return end;
}

const std::string &MessageIdFor(const MdMailbox &box, size_t position, bool longForm)
{
    const std::string &name = box.walk[position].id;
    if (name.size() < static_cast<size_t>(longForm ? MAPI_LONG_MSGID_SIZE : MAPI_SHORT_MSGID_SIZE))
        return name;
    const MdMailbox::IdForms &forms = box.idForms.at(static_cast<std::uint32_t>(position));
    return longForm ? forms.longForm : forms.shortForm;
}
