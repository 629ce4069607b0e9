#include "store/maildir/folder_watch.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "platform/long_path.h"
#include "store/maildir/mailbox.h"

namespace {

// A change the folder's time shows may take a moment to be reported.
constexpr DWORD REPORT_WAIT_MS = 100;

std::uint64_t ToNumber(const FILETIME &time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Only the NT family has these: looked up, so the library still loads where they are missing
// (and lists folders in full there).
using ReadChangesFn = BOOL(WINAPI *)(HANDLE, LPVOID, DWORD, BOOL, DWORD, LPDWORD, LPOVERLAPPED,
                                     LPOVERLAPPED_COMPLETION_ROUTINE);
using CancelIoExFn = BOOL(WINAPI *)(HANDLE, LPOVERLAPPED);

template <typename Fn>
Fn Kernel32(const char *name)
{
    return reinterpret_cast<Fn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

ReadChangesFn ReadChanges()
{
    static const ReadChangesFn fn = Kernel32<ReadChangesFn>("ReadDirectoryChangesW");
    return fn;
}

// The name as the ANSI listing calls gave it; false when it has no such form.
bool NarrowName(const WCHAR *name, DWORD bytes, std::string &out)
{
    int chars = static_cast<int>(bytes / sizeof(WCHAR));
    UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(page, 0, name, chars, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy || size >= MAX_PATH)
        return false;
    out.assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(page, 0, name, chars, &out[0], size, nullptr, nullptr);
    return true;
}

// A file's size and last write time, as a listing gives them; false when it is not a file now.
// A path past MAX_PATH is asked through a handle in its long form.
bool FileState(const std::string &path, std::uint64_t *size, std::uint64_t *time)
{
    if (path.size() < MAX_PATH) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        *time = ToNumber(data.ftLastWriteTime);
        return true;
    }
    HANDLE file = OpenExistingFile(path, FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER length;
    FILETIME written;
    bool ok = GetFileSizeEx(file, &length) && GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (ok) {
        *size = static_cast<std::uint64_t>(length.QuadPart);
        *time = ToNumber(written);
    }
    return ok;
}

// The listing with every reported name as the folder has it now.
void ApplyChanges(const std::string &folder, const std::vector<MdFolderChange> &changes,
                  MdFolderListing &listing)
{
    std::unordered_map<std::string_view, bool> last; // the last report of each name wins
    for (const MdFolderChange &change : changes)
        last[change.name] = change.present;
    RemoveMessageFiles(listing,
                       [&](std::string_view name) { return last.find(name) != last.end(); });
    for (const auto &named : last) {
        if (!named.second)
            continue;
        // What a listing would have given: the size and time, where the file still is.
        std::uint64_t size = 0, time = 0;
        if (FileState(folder + "\\" + std::string(named.first), &size, &time))
            AddMessageFile(listing, named.first, size, time);
    }
}

} // namespace

bool MdFolderWatch::Start(const std::string &folder)
{
    Stop();
    if (ReadChanges() == nullptr)
        return false;
    dir_ = CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir_ == INVALID_HANDLE_VALUE)
        return false;
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    read_.reset(new (std::nothrow) Read());
    if (event_ == nullptr || read_ == nullptr || !Arm()) {
        Stop();
        return false;
    }
    return true;
}

bool MdFolderWatch::Arm()
{
    read_->overlapped = OVERLAPPED();
    read_->overlapped.hEvent = event_;
    ResetEvent(event_);
    // Names that come and go, and files rewritten in place (their size and time change, and
    // with them whether a kept envelope still fits).
    const DWORD what =
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
    pending_ = ReadChanges()(dir_, read_->buffer, sizeof read_->buffer, FALSE, what, nullptr,
                             &read_->overlapped, nullptr) != 0;
    return pending_;
}

void MdFolderWatch::Stop()
{
    if (dir_ != INVALID_HANDLE_VALUE) {
        static const CancelIoExFn cancelEx = Kernel32<CancelIoExFn>("CancelIoEx");
        if (pending_ && cancelEx != nullptr) {
            // The system writes into the buffer until the read is over: end it and wait.
            cancelEx(dir_, &read_->overlapped);
            DWORD bytes = 0;
            GetOverlappedResult(dir_, &read_->overlapped, &bytes, TRUE);
            pending_ = false;
        }
        CancelIo(dir_);    // the older systems: ends a read this thread started
        CloseHandle(dir_); // and closing ends any other
        if (pending_ && WaitForSingleObject(event_, 5000) != WAIT_OBJECT_0)
            read_.release(); // never freed under a read that might still write into it
    }
    if (event_ != nullptr)
        CloseHandle(event_);
    dir_ = INVALID_HANDLE_VALUE;
    event_ = nullptr;
    pending_ = false;
    read_.reset();
}

MdFolderWatch::Taken MdFolderWatch::Take(DWORD waitMs, std::vector<MdFolderChange> &changes)
{
    bool any = false;
    // Each round takes one buffer of reports; a burst bigger than a few buffers overflows.
    for (int round = 0; round < 64; ++round) {
        if (!pending_)
            return Taken::Lost;
        if (WaitForSingleObject(event_, round == 0 ? waitMs : 0) != WAIT_OBJECT_0)
            return any ? Taken::Changes : Taken::Nothing;
        DWORD bytes = 0;
        BOOL done = GetOverlappedResult(dir_, &read_->overlapped, &bytes, FALSE);
        pending_ = false;
        // No bytes: more changed than the system could keep, and what is lost.
        bool lost = !done || bytes == 0;
        const char *at = reinterpret_cast<const char *>(read_->buffer);
        const char *end = at + (bytes < sizeof read_->buffer ? bytes : sizeof read_->buffer);
        while (!lost && at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
            const auto *record = reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(at);
            const char *name = reinterpret_cast<const char *>(record->FileName);
            if (name + record->FileNameLength > end) {
                lost = true;
                break;
            }
            MdFolderChange change;
            lost = !NarrowName(record->FileName, record->FileNameLength, change.name);
            switch (record->Action) {
            case FILE_ACTION_ADDED:
            case FILE_ACTION_RENAMED_NEW_NAME:
            case FILE_ACTION_MODIFIED: // looked at again for its size and time
                change.present = true;
                break;
            case FILE_ACTION_REMOVED:
            case FILE_ACTION_RENAMED_OLD_NAME: break;
            default: change.name.clear(); break;
            }
            if (!lost && !change.name.empty()) {
                changes.push_back(std::move(change));
                any = true;
            }
            if (record->NextEntryOffset == 0)
                break;
            at += record->NextEntryOffset;
        }
        if (!Arm()) {
            Stop();
            return Taken::Lost;
        }
        if (lost)
            return Taken::Lost;
    }
    return any ? Taken::Changes : Taken::Nothing;
}

MdLearned LearnFolderChanges(const std::string &folder, std::uint64_t time, MdFolderWatch &watch,
                             MdFolderListing &listing)
{
    if (!watch.Active()) {
        if (!listing.trusted || time != listing.folderTime)
            return MdLearned::List; // the caller starts the watch before it lists
        // The kept listing holds: report what changes from now on.
        watch.Start(folder);
        return MdLearned::Nothing;
    }
    std::vector<MdFolderChange> changes;
    // Reports that came late are taken too, whatever the folder's time says.
    MdFolderWatch::Taken taken = watch.Take(0, changes);
    if (taken == MdFolderWatch::Taken::Nothing && time != listing.folderTime)
        taken = watch.Take(REPORT_WAIT_MS, changes);
    if (taken == MdFolderWatch::Taken::Lost ||
        (taken == MdFolderWatch::Taken::Nothing && time != listing.folderTime))
        return MdLearned::List;
    if (taken == MdFolderWatch::Taken::Nothing)
        return MdLearned::Nothing;
    ApplyChanges(folder, changes, listing);
    listing.folderTime = time;
    // Learned, not listed: a later process lists it itself rather than trust it.
    listing.trusted = false;
    return MdLearned::Changes;
}
