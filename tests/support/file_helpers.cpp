/*
 * Wraps the Win32 file calls for tests. ForEachEntry does the directory search, FilesIn collects
 * and sorts what it finds, and DeleteTree walks that list. DeliverToMaildir builds on
 * WriteWholeFile and needs the folders from MakeMaildirFolders to exist already.
 */
#include "file_helpers.h"

#include <algorithm>
#include <cstring>

void ForEachEntry(const std::string &folder,
                  const std::function<void(const WIN32_FIND_DATAA &)> &visit, const char *pattern)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // FindFirstFileA has already filled in the first entry, so it is visited before the next is
    // fetched.
    do {
        if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0)
            visit(data);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

std::vector<std::string> FilesIn(const std::string &folder, const char *pattern)
{
    std::vector<std::string> names;
    ForEachEntry(
        folder, [&](const WIN32_FIND_DATAA &data) { names.push_back(data.cFileName); }, pattern);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWholeFile(const std::string &path)
{
    std::string data;
    // Sharing for writing lets a file be read while another handle still has it open for writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return data;
    char chunk[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        data.append(chunk, got);
    CloseHandle(file);
    return data;
}

bool WriteWholeFile(const std::string &path, const std::string &data, DWORD disposition)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure too.
    bool whole = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                 written == data.size();
    FlushFileBuffers(file);
    CloseHandle(file);
    return whole;
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteTree(const std::string &path)
{
    // FilesIn returns a finished list with its search handle closed, so deleting does not disturb
    // the listing.
    for (const std::string &name : FilesIn(path)) {
        std::string child = path + "\\" + name;
        if (GetFileAttributesA(child.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            DeleteTree(child);
        else
            DeleteFileA(child.c_str());
    }
    // RemoveDirectoryA only takes an empty folder, so the contents go first.
    RemoveDirectoryA(path.c_str());
}

std::string TempFolder()
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    return temp;
}

bool MakeMaildirFolders(const std::string &maildir)
{
    bool all = true;
    // The call stands left of && so that the remaining folders are still tried after one fails. A
    // folder that already exists makes the result false.
    for (const char *sub : {"\\cur", "\\new", "\\tmp"})
        all = CreateDirectoryA((maildir + sub).c_str(), nullptr) && all;
    return all;
}

std::string DeliverToMaildir(const std::string &maildir, const std::string &name,
                             const std::string &place, const std::string &message)
{
    std::string temporary = maildir + "\\tmp\\" + name;
    // CREATE_NEW refuses a name already present in tmp instead of overwriting that message.
    if (!WriteWholeFile(temporary, message, CREATE_NEW))
        return std::string();
    std::string target = maildir + "\\" + place;
    if (!MoveFileA(temporary.c_str(), target.c_str()))
        return std::string();
    return target;
}
