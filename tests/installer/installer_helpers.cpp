/*
 * Runs programs to their end and reads back the state they leave behind: shortcuts, registry trees
 * and values, folder contents, write times and version blocks. The two process runners start the
 * command through one shared helper, and the uninstaller one then searches the process list for
 * children of what it ran. The snapshots call themselves for each level and join relative names on
 * the way back up, so two taken at different times can be compared as plain maps. The readers
 * report failure through an empty, zero or -1 result.
 */
#include "installer_helpers.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <vector>

#include "file_helpers.h"

namespace {

// Closes its handle at scope end. Both null and INVALID_HANDLE_VALUE count as nothing to close,
// because OpenProcess fails with the first, CreateFileA and the process snapshot with the second.
struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // A copy would close the same handle a second time.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

// On success the caller owns both handles in info and has to close them.
bool Start(const std::string &commandLine, PROCESS_INFORMATION *info)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // CreateProcessA takes a non-const command line, so it gets a writable copy.
    std::string line = commandLine;
    return CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          info) != 0;
}

// Windows keeps the parent's id in a child's entry after the parent has ended, so this still finds
// children of a finished process.
std::vector<DWORD> ChildrenOf(DWORD parent)
{
    std::vector<DWORD> children;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.h == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.h, &entry); more;
         more = Process32Next(snapshot.h, &entry))
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent)
            children.push_back(entry.th32ProcessID);
    return children;
}

} // namespace

// A failed start gives the Windows error with the top bit set, so error 2 comes back as
// 0x80000002, and *elapsedMs stays untouched. After a timeout the process is left running.
DWORD RunAndWait(const std::string &commandLine, DWORD timeoutMs, DWORD *elapsedMs)
{
    DWORD start = GetTickCount();
    PROCESS_INFORMATION info = {};
    if (!Start(commandLine, &info))
        return GetLastError() | 0x80000000u;
    Handle process(info.hProcess), thread(info.hThread);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    if (elapsedMs)
        *elapsedMs = GetTickCount() - start;
    return code;
}

bool RunUninstallerAndWait(const std::string &commandLine, DWORD timeoutMs, DWORD *elapsedMs)
{
    DWORD start = GetTickCount();
    PROCESS_INFORMATION info = {};
    if (!Start(commandLine, &info))
        return false;
    // Keeping the process handle open stops Windows from reusing the id, so the search below can't
    // pick up another process's children.
    Handle process(info.hProcess), thread(info.hThread);
    if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0)
        return false;
    bool ended = true;
    for (DWORD child : ChildrenOf(info.dwProcessId)) {
        // A child that has already gone can't be opened; the null handle is skipped and leaves the
        // result as it was.
        Handle copy(OpenProcess(SYNCHRONIZE, FALSE, child));
        if (copy.h) {
            DWORD spent = GetTickCount() - start;
            // All waits share one limit: with 10000 ms allowed and 4000 spent, 6000 remain. Once
            // it is used up, 0 merely polls, where the unsigned subtraction would wrap to a huge
            // wait.
            DWORD left = spent < timeoutMs ? timeoutMs - spent : 0;
            ended = ended && WaitForSingleObject(copy.h, left) == WAIT_OBJECT_0;
        }
    }
    if (elapsedMs)
        *elapsedMs = GetTickCount() - start;
    return ended;
}

ShortcutInfo ReadShortcut(const std::string &linkPath)
{
    ShortcutInfo info;
    CoInitialize(nullptr);
    IShellLinkA *link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void **>(&link)))) {
        IPersistFile *file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
            // IPersistFile::Load takes a wide path; the length of -1 converts the terminator too.
            WCHAR wide[MAX_PATH] = L"";
            MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                info.loaded = true;
                char text[1024] = "";
                // GetPath returns S_FALSE when there is no path, which SUCCEEDED would let
                // through. SLGP_RAWPATH leaves environment variables unexpanded.
                if (link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH) == S_OK)
                    info.target = text;
                // The buffer is reused, so it is cleared to keep one field's text out of the next.
                text[0] = '\0';
                if (SUCCEEDED(link->GetArguments(text, sizeof text)))
                    info.arguments = text;
                text[0] = '\0';
                if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof text)))
                    info.workingDir = text;
                text[0] = '\0';
                if (SUCCEEDED(link->GetDescription(text, sizeof text)))
                    info.description = text;
                text[0] = '\0';
                if (SUCCEEDED(link->GetIconLocation(text, sizeof text, &info.iconIndex)))
                    info.iconFile = text;
                link->GetHotkey(&info.hotkey);
                link->GetShowCmd(&info.showCommand);
            }
            file->Release();
        }
        link->Release();
    }
    // Comes after both Release calls, since COM objects must not be used once COM is shut down.
    CoUninitialize();
    return info;
}

// A value v in subkey B is stored as "B\v". A missing key gives an empty map, as does a key with
// nothing in it.
RegistrySnapshot SnapshotRegistry(HKEY root, const std::string &path)
{
    RegistrySnapshot snapshot;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return snapshot;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        // Both lengths are overwritten by each call, so they are set again for every value.
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[65536];
        DWORD size = sizeof data;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // Built with the size, so embedded and trailing zero bytes are kept and compared.
        snapshot[std::string(name)] = {type, std::string(reinterpret_cast<char *>(data), size)};
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string &subkey : subkeys) {
        // An empty key shows too.
        snapshot[subkey + "\\"] = {REG_NONE, ""};
        for (const auto &entry : SnapshotRegistry(root, path + "\\" + subkey))
            snapshot[subkey + "\\" + entry.first] = entry.second;
    }
    return snapshot;
}

// A folder sub holding a.txt gives "sub\" with empty contents and "sub\a.txt", so empty folders
// show as well.
std::map<std::string, std::string> SnapshotFiles(const std::string &folder)
{
    std::map<std::string, std::string> files;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAA &data) {
        std::string path = folder + "\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[std::string(data.cFileName) + "\\"] = "";
            for (const auto &entry : SnapshotFiles(path))
                files[std::string(data.cFileName) + "\\" + entry.first] = entry.second;
        } else {
            files[data.cFileName] = ReadWholeFile(path);
        }
    });
    return files;
}

std::string ShellFolder(int csidl)
{
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return "";
    std::string result = path;
    if (!result.empty() && result.back() == '\\')
        result.pop_back();
    return result;
}

std::string RegText(HKEY root, const std::string &path, const char *name)
{
    char text[1024] = "";
    // Registry text may be stored without a terminator; one byte is held back to add it.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return "";
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    return text;
}

long long RegNumber(HKEY root, const std::string &path, const char *name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    // The wider return type keeps 0xFFFFFFFF, returned as 4294967295, apart from -1.
    return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

// All zero when the attributes can't be read.
FILETIME WriteTime(const std::string &path)
{
    FILETIME time = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        time = data.ftLastWriteTime;
    return time;
}

bool SetWriteTime(const std::string &path, const FILETIME &time)
{
    // Opens only an existing file, with just the access SetFileTime needs. The null arguments
    // below leave creation and access times alone.
    Handle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    return file.h != INVALID_HANDLE_VALUE && SetFileTime(file.h, nullptr, nullptr, &time);
}

std::string VersionItem(const std::string &file, const char *item)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (size == 0)
        return "";
    std::string block(size, '\0');
    if (!GetFileVersionInfoA(file.c_str(), 0, size, &block[0]))
        return "";
    char *value = nullptr;
    UINT length = 0;
    std::string query = std::string("\\StringFileInfo\\040904E4\\") + item;
    if (!VerQueryValueA(&block[0], query.c_str(), reinterpret_cast<void **>(&value), &length) ||
        !value)
        return "";
    // value points into block, so the text is copied into the returned string before block is
    // destroyed.
    return value;
}
