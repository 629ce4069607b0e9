/*
 * Builds the surroundings the MAPI tests need and takes them down again: a loaded library,
 * throwaway mail folders, profiles in the registry, child processes and locked files. MapiLibrary,
 * TempMaildir and ExclusiveLocks tie what they hold to their own lifetime, while profiles and
 * index files stay until a test removes them. A test can store a folder's path with SetProfile,
 * log on through the loaded entry points and then list the messages. One hash serves both the tree
 * fingerprints and the index file names.
 */
#include "maildir_fixture.h"

#include <shlobj.h>

#include <cstdio>
#include <type_traits>

#include "build_paths.h"
#include "entry_point.h"
#include "registry_helpers.h"

// A process loads only a library of its own kind: the 64-bit test programs load the 64-bit build.
std::string MdmapiPath() { return sizeof(void *) == 8 ? Mdmapi64Path() : Mdmapi32Path(); }

std::string Mdmapi32Path() { return BuildFile("maildir/MDMAPI32.DLL"); }

std::string Mdmapi64Path() { return BuildFile("maildir64/MDMAPI32.DLL"); }

bool MapiLibrary::Load(const std::string &file)
{
    module = LoadLibraryA(file.c_str());
    if (module == nullptr)
        return false;
    auto get = [this](auto *&slot, const char *name) {
        slot = EntryPoint<std::remove_reference_t<decltype(*slot)>>(module, name);
        return slot != nullptr;
    };
    bool all = get(Logon, "MAPILogon");
    // The lookup stands left of && so that it runs even after an earlier name was missing; the
    // other way round, the first miss would leave all later slots null.
    all = get(Logoff, "MAPILogoff") && all;
    all = get(SendMail, "MAPISendMail") && all;
    all = get(SendDocuments, "MAPISendDocuments") && all;
    all = get(FindNext, "MAPIFindNext") && all;
    all = get(ReadMail, "MAPIReadMail") && all;
    all = get(SaveMail, "MAPISaveMail") && all;
    all = get(DeleteMail, "MAPIDeleteMail") && all;
    all = get(FreeBuffer, "MAPIFreeBuffer") && all;
    all = get(Address, "MAPIAddress") && all;
    all = get(Details, "MAPIDetails") && all;
    all = get(ResolveName, "MAPIResolveName") && all;
    return all;
}

MapiLibrary::~MapiLibrary()
{
    if (module != nullptr)
        FreeLibrary(module);
}

TempMaildir::TempMaildir()
{
    static int counter = 0;
    // A name that is already taken makes CreateDirectoryA fail, and the next counter value is
    // tried. The counter is shared by all instances, so two folders in one process become, say,
    // mdtest-1234-1 and mdtest-1234-2.
    for (;;) {
        char name[64];
        snprintf(name, sizeof name, "mdtest-%lu-%d", GetCurrentProcessId(), ++counter);
        path_ = TempFolder() + name;
        if (CreateDirectoryA(path_.c_str(), nullptr))
            break;
    }
    MakeMaildirFolders(path_);
}

TempMaildir::~TempMaildir() { DeleteTree(path_); }

std::string TempMaildir::Deliver(const std::string &uniqueName, const std::string &message,
                                 const char *curInfo)
{
    // Only a null curInfo means new; an empty string still puts the file into cur, with nothing
    // after its name.
    std::string place = curInfo != nullptr ? "cur\\" + uniqueName + curInfo : "new\\" + uniqueName;
    return DeliverToMaildir(path_, uniqueName, place, message);
}

void TempMaildir::SetWriteTime(const std::string &path, std::int64_t unixSeconds)
{
    // FILETIME counts 100-nanosecond steps from 1601, so seconds are scaled by ten million and
    // moved by the distance to 1970: 1 second becomes 116444736010000000.
    ULONGLONG ticks = static_cast<ULONGLONG>(unixSeconds) * 10000000ULL + 116444736000000000ULL;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

std::string MakeMessage(const std::string &from, const std::string &subject,
                        const std::string &body, const std::string &extra)
{
    std::string text;
    if (!from.empty())
        text += "From: " + from + "\r\n";
    text += "To: someone@example.org\r\n";
    if (!subject.empty())
        text += "Subject: " + subject + "\r\n";
    text += "Date: Sun, 20 Dec 2026 10:00:00 +0000\r\n";
    // Extra headers must each end in CRLF. Otherwise the line break below would only finish the
    // last header, and the body would follow without the blank line that separates it.
    text += extra;
    text += "\r\n";
    text += body;
    return text;
}

void SetProfile(const std::string &name, const std::string &maildir)
{
    std::string key = std::string(PROFILES_KEY) + "\\" + name;
    WriteRawValue(HKEY_CURRENT_USER, key.c_str(), "Maildir", REG_SZ, maildir.c_str(),
                  static_cast<DWORD>(maildir.size() + 1));
}

// Removes the parent of PROFILES_KEY, so other settings stored beside the profiles go too.
void ClearProfiles() { DeleteRegTree(HKEY_CURRENT_USER, "Software\\Kestrune\\Maildir MAPI"); }

namespace {

// 64-bit FNV-1a: each byte is mixed in before the multiplication, and overflow wraps modulo 2^64
// as the algorithm intends. Empty text gives the starting value.
std::uint64_t Fnv(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Appends one line per entry to out. A folder's line ends in a slash and is followed at once by
// the lines of its contents; a file's line ends in its content hash. An entry whose attributes
// cannot be read is left out.
void Fingerprint(const std::string &root, const std::string &relative, std::string &out)
{
    for (const std::string &name : FilesIn(root + relative)) {
        std::string child = relative + "\\" + name;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA((root + child).c_str(), GetFileExInfoStandard, &data))
            continue;
        char line[128];
        snprintf(line, sizeof line, " %lu %08lx%08lx", data.nFileSizeLow,
                 data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
        out += child + line;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out += "/\n";
            Fingerprint(root, child, out);
        } else {
            snprintf(line, sizeof line, " %016llx\n",
                     static_cast<unsigned long long>(Fnv(ReadWholeFile(root + child))));
            out += line;
        }
    }
}

} // namespace

std::string TreeFingerprint(const std::string &root)
{
    std::string out;
    Fingerprint(root, "", out);
    return out;
}

std::string IndexFileFor(const std::string &maildir)
{
    char base[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, base);
    char name[40];
    // The hash covers the path exactly as spelled, so another letter case or a trailing backslash
    // yields another file name.
    snprintf(name, sizeof name, "index-%016llx.dat", static_cast<unsigned long long>(Fnv(maildir)));
    return std::string(base) + "\\Kestrune\\Maildir MAPI\\" + name;
}

WalkResult Walk(const MapiLibrary &mapi, LHANDLE session, FLAGS flags)
{
    WalkResult walk;
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    // Each identifier found seeds the next call, and the empty seed starts the walk. The limit
    // stops a walk that never ends; end then keeps its 0, which differs from MAPI_E_NO_MESSAGES.
    for (int guard = 0; guard < 10000; ++guard) {
        char id[MAPI_LONG_MSGID_SIZE] = "";
        ULONG rc = mapi.FindNext(session, 0, nullptr, seed, flags, 0, id);
        if (rc != SUCCESS_SUCCESS) {
            walk.end = rc;
            break;
        }
        walk.ids.push_back(id);
        strcpy(seed, id);
    }
    return walk;
}

long RunProgram(const std::string &commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA takes a writable command line, hence the copy.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    // Stays in place when the wait times out, and comes back as -1 just as a failed start does.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

ExclusiveLocks::ExclusiveLocks(const std::vector<std::string> &files)
{
    // Share mode 0 refuses other opens for reading or writing while the handle lives. A failed
    // open is stored as well, so that AllHeld can report it.
    for (const std::string &file : files)
        handles_.push_back(
            CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

ExclusiveLocks::~ExclusiveLocks()
{
    for (HANDLE handle : handles_)
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
}

bool ExclusiveLocks::AllHeld() const
{
    for (HANDLE handle : handles_)
        if (handle == INVALID_HANDLE_VALUE)
            return false;
    return true;
}

ULONG LogOnInto(const MapiLibrary &mapi, const char *profile, const char *password, FLAGS flags,
                LHANDLE *session, std::vector<LHANDLE> &sessions)
{
    *session = 0;
    ULONG rc = mapi.Logon(0, const_cast<LPSTR>(profile), const_cast<LPSTR>(password),
                          flags | MAPI_NEW_SESSION, 0, session);
    // Only a successful logon is recorded, so the list holds no handle that was never opened.
    if (rc == SUCCESS_SUCCESS)
        sessions.push_back(*session);
    return rc;
}
