/*
 * Writes the attachments of one message into a fresh temporary folder and reports where each one
 * went. SaveAttachments makes the folder once, then tries numbered variants of each name until one
 * is free, and creates the file under it. The first failure ends the whole call.
 */
#include "attachments.h"

#include <windows.h>

#include <cstdio>

namespace {

// A fresh folder "<temp>\MDMAPI-<pid>-<n>", so names from the message never meet files of
// others.
bool MakeTempFolder(std::string &folder)
{
    char base[MAX_PATH] = "";
    // When the buffer is too small the call returns the size it needs, hence the check against
    // sizeof base.
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base)
        return false;
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "MDMAPI-%lu-%ld", GetCurrentProcessId(),
                 InterlockedIncrement(&counter));
        folder = std::string(base) + name;
        // Keeps the folder below 140 characters, which leaves room within MAX_PATH for the
        // backslash, the file name and its number.
        if (folder.size() >= MAX_PATH - 120)
            return false;
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// "name.ext", then "name (2).ext", ... for two attachments of the same name.
std::string Numbered(const std::string &name, int number)
{
    if (number == 1)
        return name;
    // The number goes before the last dot: "a.tar.gz" becomes "a.tar (2).gz". A leading dot starts
    // no extension, so ".profile" becomes ".profile (2)".
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        dot = name.size();
    char suffix[16];
    snprintf(suffix, sizeof suffix, " (%d)", number);
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool WriteNewFile(const std::string &path, const std::string &data)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure, as does data too long for a DWORD, whose cut length differs
    // from data.size().
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size();
    CloseHandle(file);
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}

} // namespace

ULONG SaveAttachments(const std::vector<mdcore::Attachment> &attachments,
                      std::vector<MdAttachmentFile> &files)
{
    files.clear();
    if (attachments.empty())
        return SUCCESS_SUCCESS;
    std::string folder;
    if (!MakeTempFolder(folder))
        return MAPI_E_ATTACHMENT_WRITE_FAILURE;
    for (const mdcore::Attachment &attachment : attachments) {
        // The name comes from the message: only its safe form reaches the file system.
        std::string safe = mdcore::SafeFileName(attachment.fileName);
        MdAttachmentFile file;
        file.name = attachment.fileName;
        // An empty path means that no free name was found yet; numbers 1 to 99 are tried.
        for (int number = 1; number < 100 && file.path.empty(); ++number) {
            std::string path = folder + "\\" + Numbered(safe, number);
            if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
                continue;
            if (!WriteNewFile(path, attachment.data))
                return MAPI_E_ATTACHMENT_WRITE_FAILURE;
            file.path = path;
        }
        if (file.path.empty())
            return MAPI_E_ATTACHMENT_WRITE_FAILURE;
        files.push_back(file);
    }
    return SUCCESS_SUCCESS;
}
