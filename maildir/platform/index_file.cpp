/*
 * Finds, reads and replaces index files in the user's local application data. Content passes as
 * raw bytes and is not checked here, so a caller has to verify what it reads. A replacement is
 * written in full beside the old file and then renamed over it.
 */
#include "platform/index_file.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>

#include "core/text_util.h"
#include "platform/file_write.h"

namespace {

constexpr DWORD MAX_INDEX_SIZE = 256u * 1024 * 1024;

} // namespace

bool ReadIndexFile(const std::string &path, std::string &content)
{
    // Without FILE_SHARE_DELETE, an open reader would make others' attempts to rename or delete
    // the file fail.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= MAX_INDEX_SIZE;
    if (ok) {
        content.assign(size, '\0');
        DWORD got = 0;
        // An empty file counts as read. A short read returns false and may leave partial bytes in
        // content, so content means something only on true.
        ok = size == 0 || (ReadFile(file, &content[0], size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return ok;
}

bool ReplaceIndexFile(const std::string &path, const std::string &content)
{
    char suffix[32];
    // The process and thread ids keep concurrent writers off each other's temporary file, and
    // staying in the same folder keeps the rename on one volume.
    snprintf(suffix, sizeof suffix, ".%lu.%lu.tmp", GetCurrentProcessId(), GetCurrentThreadId());
    std::string temporary = path + suffix;
    // Not flushed to the disk: the file is a cache whose checksum tells a torn one, which is
    // then rebuilt; waiting for the disk twice a save cost more than the rest of a save.
    if (!WriteWholeFile(temporary, content, MdWrite::Replace, false))
        return false;
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

std::string IndexFilePath(const char *stem, const std::string &key)
{
    char base[MAX_PATH] = "";
    if (FAILED(
            SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base)))
        return std::string();
    std::string folder = std::string(base) + "\\Kestrune";
    // CreateDirectoryA makes one level at a time and also fails when the folder exists, so its
    // result is not used.
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\Maildir MAPI";
    CreateDirectoryA(folder.c_str(), nullptr);
    char name[64];
    // The stem is cut to 16 characters, so the name takes at most 38 and fits the buffer.
    snprintf(name, sizeof name, "\\%.16s-%016llx.dat", stem,
             static_cast<unsigned long long>(mdcore::Fnv1a64(key)));
    std::string path = folder + name;
    // MAX_PATH counts the terminator, so the path must be shorter than it.
    return path.size() < MAX_PATH ? path : std::string();
}
