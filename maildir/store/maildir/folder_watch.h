// What a session that stays open learns of new/ and cur/ from the system's change
// notifications (ReadDirectoryChangesW), instead of listing thousands of names again after
// every change. Whatever the notifications cannot vouch for (an overflow, a failure, a change
// not reported yet) is left to a full listing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MdFolderListing;

// One name that came or went.
struct MdFolderChange {
    std::string name;
    bool present = false; // added or renamed to; false: removed or renamed away
};

class MdFolderWatch {
public:
    MdFolderWatch() = default;
    ~MdFolderWatch() { Stop(); }
    MdFolderWatch(const MdFolderWatch &) = delete;
    MdFolderWatch &operator=(const MdFolderWatch &) = delete;

    bool Active() const { return dir_ != INVALID_HANDLE_VALUE; }
    // Starts reporting changes of the folder from now on; false when the system cannot.
    bool Start(const std::string &folder);
    void Stop();

    enum class Taken { Nothing, Changes, Lost };
    // Appends the names reported so far, in order, waiting up to waitMs for a first report.
    // Lost: changes went unreported (an overflow or a failure), so only a listing can tell.
    Taken Take(DWORD waitMs, std::vector<MdFolderChange> &changes);

private:
    bool Arm();

    // What the system writes into while a read is pending: kept apart, so that a read that
    // cannot be ended can keep it.
    struct Read {
        OVERLAPPED overlapped;
        DWORD buffer[64 * 1024 / sizeof(DWORD)]; // DWORD-aligned, as the records must be
    };
    HANDLE dir_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    std::unique_ptr<Read> read_;
    bool pending_ = false;
};

// What a refresh of one folder learned (RefreshMailbox).
enum class MdLearned { Nothing, Changes, List };

// Brings the listing of folder (new/ or cur/) up to date from the watch, where it can vouch
// for what changed since the listing; `time` is the folder's last write time now. List: only a
// full listing can tell.
MdLearned LearnFolderChanges(const std::string &folder, std::uint64_t time, MdFolderWatch &watch,
                             MdFolderListing &listing);
