#include "store/attachments.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_write.h"

namespace {

const char FOLDER_PREFIX[] = "MDMAPI-";
// The name the message text gets with MAPI_BODY_AS_FILE.
const char BODY_FILE_NAME[] = "message.txt";

bool TempBase(std::string &base)
{
    char path[MAX_PATH] = "";
    DWORD length = GetTempPathA(sizeof path, path);
    if (length == 0 || length >= sizeof path)
        return false;
    base = path;
    return true;
}

// A fresh folder "<temp>\MDMAPI-<pid>-<n>", so names from the message never meet files of
// others.
bool MakeTempFolder(std::string &folder)
{
    std::string base;
    if (!TempBase(base))
        return false;
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "%s%lu-%ld", FOLDER_PREFIX, GetCurrentProcessId(),
                 InterlockedIncrement(&counter));
        folder = base + name;
        if (folder.size() >= MAX_PATH - 120)
            return false;
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// "name.ext", then "name (2).ext", ... for attachments of the same name.
std::string Numbered(const std::string &name, unsigned number)
{
    if (number == 1)
        return name;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        dot = name.size();
    char suffix[16];
    snprintf(suffix, sizeof suffix, " (%u)", number);
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string Folded(std::string name)
{
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Names in one folder, told apart the way the file system tells them (without case).
class NameChooser {
public:
    std::string Next(const std::string &name)
    {
        std::string key = Folded(name);
        unsigned &number = next_[key];
        for (;;) {
            std::string candidate = Numbered(name, ++number);
            if (used_.insert(Folded(candidate)).second)
                return candidate;
        }
    }

private:
    std::unordered_map<std::string, unsigned> next_;
    std::unordered_set<std::string> used_;
};

// True when the process of that id no longer runs (a process we may not open still runs).
bool ProcessEnded(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The process id of a folder name "MDMAPI-<pid>-<n>"; false for any other name.
bool FolderProcess(const char *name, DWORD *pid)
{
    const size_t prefix = sizeof FOLDER_PREFIX - 1;
    if (strncmp(name, FOLDER_PREFIX, prefix) != 0)
        return false;
    const char *p = name + prefix;
    unsigned long long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits <= 10; ++p, ++digits)
        value = value * 10 + static_cast<unsigned>(*p - '0');
    if (digits == 0 || digits > 10 || value > 0xFFFFFFFFull || *p != '-')
        return false;
    const char *n = ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == n || *p != '\0')
        return false;
    *pid = static_cast<DWORD>(value);
    return true;
}

} // namespace

void RemoveAttachmentFolder(const std::string &folder)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Only the files written there; a folder or link someone put there stays.
            if (!(data.dwFileAttributes &
                  (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                DeleteFileA((folder + "\\" + data.cFileName).c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

void RemoveStaleAttachmentFolders()
{
    std::string base;
    if (!TempBase(base))
        return;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((base + FOLDER_PREFIX + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        DWORD pid = 0;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            FolderProcess(data.cFileName, &pid) && pid != GetCurrentProcessId() &&
            ProcessEnded(pid))
            RemoveAttachmentFolder(base + data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

ULONG SaveAttachments(const std::vector<mdcore::Attachment> &attachments, const std::string *body,
                      std::vector<MdAttachmentFile> &files, std::string *folder)
{
    files.clear();
    folder->clear();
    if (attachments.empty() && body == nullptr)
        return SUCCESS_SUCCESS;
    std::string made;
    if (!MakeTempFolder(made))
        return MAPI_E_ATTACHMENT_WRITE_FAILURE;
    NameChooser names;
    auto write = [&](const std::string &name, const std::string &shownName,
                     const std::string &data) {
        MdAttachmentFile file;
        file.name = shownName;
        file.path = made + "\\" + names.Next(name);
        // Not flushed: a temporary copy for the caller, of no use after a crash.
        if (!WriteWholeFile(file.path, data, MdWrite::New, false))
            return false;
        files.push_back(file);
        return true;
    };
    bool ok = false;
    try {
        ok = body == nullptr || write(BODY_FILE_NAME, std::string(), *body);
        // The name comes from the message: only its safe form reaches the file system.
        for (size_t i = 0; ok && i < attachments.size(); ++i)
            ok = write(mdcore::SafeFileName(attachments[i].fileName), attachments[i].fileName,
                       attachments[i].data);
    } catch (...) {
        files.clear();
        RemoveAttachmentFolder(made);
        throw;
    }
    if (!ok) {
        files.clear();
        RemoveAttachmentFolder(made);
        return MAPI_E_ATTACHMENT_WRITE_FAILURE;
    }
    *folder = made;
    return SUCCESS_SUCCESS;
}
