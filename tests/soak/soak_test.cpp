// The soak run: the real Quillbell.exe over Maildir MAPI, checks forced one after another as
// fast as they complete, while another process keeps delivering mail and marking it read, and
// message windows (of an Any/Any rule) and the envelope window open and close. At checkpoints
// the notifier's handles, GDI and USER objects and private bytes are taken; at the end every
// message delivered was notified exactly once, and the Maildir holds what the delivery process
// wrote, with the read state it gave, and nothing else. The run lasts at least QB_SOAK_SECONDS
// (60) and QB_SOAK_CHECKS checks (2000), at most 240 s.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "build_paths.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char RULE[] = "Software\\Kestrune\\Quillbell\\Custom Notifications\\1";
const char PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\Soak";
const char MESSAGE_CAPTION[] = "Quillbell Notification";
const char ENVELOPE_CAPTION[] = "New Message Envelope Information";
void StoreText(const char *path, const char *name, const std::string &text)
{
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}
void StoreNumber(const char *path, const char *name, DWORD number)
{
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_DWORD, &number, sizeof number);
}

struct Figures {
    DWORD handles = 0, gdi = 0, user = 0;
    SIZE_T privateBytes = 0;
    bool userFromWindows = false; // GetGuiResources answered 0: the process's windows counted
};

// The handles of a process from the system's handle table, where GetProcessHandleCount says
// nothing (Wine answers 0).
DWORD HandlesInSystemTable(DWORD pid)
{
    struct Entry {
        USHORT pid, creator;
        UCHAR type, flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI *)(ULONG, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll"), "NtQuerySystemInformation")));
    std::vector<char> buffer(1 << 22);
    ULONG length = 0;
    if (query == nullptr || query(16 /* SystemHandleInformation */, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &length) != 0)
        return 0;
    ULONG count = *reinterpret_cast<ULONG *>(buffer.data());
    auto *entries = reinterpret_cast<Entry *>(buffer.data() + sizeof(ULONG_PTR));
    DWORD mine = 0;
    for (ULONG i = 0; i < count; ++i)
        mine += entries[i].pid == static_cast<USHORT>(pid);
    return mine;
}

BOOL CALLBACK CountChild(HWND, LPARAM count)
{
    ++*reinterpret_cast<DWORD *>(count);
    return TRUE;
}

struct WindowWalk {
    DWORD pid, count;
};

BOOL CALLBACK CountTopLevel(HWND window, LPARAM data)
{
    auto *walk = reinterpret_cast<WindowWalk *>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == walk->pid) {
        ++walk->count;
        EnumChildWindows(window, CountChild, reinterpret_cast<LPARAM>(&walk->count));
    }
    return TRUE;
}

// Windows of a process on the thread's desktop, children included: what its USER objects are
// mostly made of.
DWORD WindowsOf(DWORD pid)
{
    WindowWalk walk{pid, 0};
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&walk));
    return walk.count;
}

Figures Take(HANDLE process, DWORD pid)
{
    Figures f;
    if (!GetProcessHandleCount(process, &f.handles) || f.handles == 0)
        f.handles = HandlesInSystemTable(pid);
    f.gdi = GetGuiResources(process, GR_GDIOBJECTS);
    f.user = GetGuiResources(process, GR_USEROBJECTS);
    if (f.user == 0) {
        f.user = WindowsOf(pid);
        f.userFromWindows = true;
    }
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory),
                             sizeof memory))
        // The commit charge is the private bytes; Wine fills only the older field.
        f.privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    return f;
}

void Print(const char *when, const Figures &f)
{
    printf("soak: %-18s handles %lu, GDI objects %s, USER objects %lu%s, private bytes %lu\n",
           when, f.handles, f.gdi != 0 ? std::to_string(f.gdi).c_str() : "n/a (0 from GetGuiResources)",
           f.user, f.userFromWindows ? " (its windows)" : "", static_cast<unsigned long>(f.privateBytes));
}

// Names below a folder of the Maildir, as "new\NAME".
std::set<std::string> FilesOf(const std::string &maildir, const char *folder)
{
    std::set<std::string> names;
    for (const std::string &name : FilesIn(maildir + "\\" + folder))
        names.insert(std::string(folder) + "\\" + name);
    return names;
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        maildir = TempFolder() + "qb-soak-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(maildir.c_str(), nullptr);
        ASSERT_TRUE(MakeMaildirFolders(maildir));
        work = TempFolder() + "qb-soak-work-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(work.c_str(), nullptr);
        StoreText(PROFILE, "Maildir", maildir);
        StoreText(SETTINGS, "MapiDLL", BuildFile("maildir/MDMAPI32.DLL"));
        StoreText(SETTINGS, "Profile", "Soak");
        StoreText(SETTINGS, "MailPath", "cmd.exe /c exit");
        StoreNumber(SETTINGS, "MailSystem", 1);
        StoreNumber(SETTINGS, "Audio", 0);
        StoreNumber(SETTINGS, "DisplayEnvelope", 0);
        StoreNumber(SETTINGS, "PlayMediaFile", 0);
        StoreNumber(SETTINGS, "CheckMinutes", 1);
        StoreNumber(SETTINGS, "NumNotifies", 1);
        // Any author, any subject: a message window for every new message.
        StoreNumber(RULE, "NoNotify", 0);
        StoreNumber(RULE, "AuthorCond", 0);
        StoreNumber(RULE, "SubjectCond", 0);
        StoreNumber(RULE, "Beep", 0);
        StoreNumber(RULE, "MessageFlag", 1);
        StoreText(RULE, "Message", "The soak rule.");
        StoreNumber(RULE, "MediaFlag", 0);
    }
    void TearDown() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        DeleteTree(maildir);
        DeleteTree(work);
    }

    // Reads and closes every message window; closes envelope windows. Returns how many
    // message windows there were.
    int CloseWindows(DWORD pid, std::ofstream &notifiedLog)
    {
        int shown = 0;
        for (const FoundWindow &found : DialogsOf(pid)) {
            if (found.caption == MESSAGE_CAPTION) {
                char subject[64] = "";
                GetDlgItemTextA(found.window, IDC_MESSAGE_SUBJECT, subject, sizeof subject);
                ++notified[subject];
                notifiedLog << subject << "\n";
                ++shown;
                SendMessageTimeoutA(found.window, WM_COMMAND, IDCANCEL, 0, SMTO_NORMAL, 10000, nullptr);
            } else if (found.caption == ENVELOPE_CAPTION) {
                ++envelopeWindows;
                SendMessageTimeoutA(found.window, WM_COMMAND, IDCANCEL, 0, SMTO_NORMAL, 10000, nullptr);
            }
        }
        notifiedLog.flush();
        return shown;
    }

    std::string maildir, work;
    std::map<std::string, int> notified; // subject -> message windows seen
    int envelopeWindows = 0;
};

TEST_F(Soak, LoadHeldNothingLost)
{
    // At least this long and this many checks, at most MAX_SECONDS: bounded, never judged by
    // how fast it went.
    char text[16] = "";
    DWORD seconds = GetEnvironmentVariableA("QB_SOAK_SECONDS", text, sizeof text) > 0 ? atoi(text) : 60;
    int wantedChecks = GetEnvironmentVariableA("QB_SOAK_CHECKS", text, sizeof text) > 0 ? atoi(text) : 2000;
    const DWORD MAX_SECONDS = 240;
    const std::string notifiedFile = work + "\\notified.txt";
    const std::string stopFile = work + "\\stop";
    const std::string manifestFile = work + "\\manifest.txt";
    std::ofstream notifiedLog(notifiedFile);

    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
    const DWORD pid = quillbell.info.dwProcessId;
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = FindWindowA("Quillbell", nullptr)) != nullptr; }, 30000));
    Figures start = Take(quillbell.info.hProcess, pid);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION deliverer = {};
    std::string command = "\"" + BuildFile("tests/soak/soak_deliver.exe") + "\" \"" + maildir +
                          "\" \"" + notifiedFile + "\" \"" + stopFile + "\" \"" + manifestFile + "\"";
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &deliverer));

    int checks = 0;
    Figures warm;
    bool warmTaken = false;
    const DWORD began = GetTickCount();
    DWORD lastCheckpoint = began;
    auto check = [&] {
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutA(window, WM_COMMAND, IDM_CHECKNOW, 0, SMTO_NORMAL, 60000, &result))
            << "the notifier stopped answering";
        ++checks;
        CloseWindows(pid, notifiedLog);
    };
    while (GetTickCount() - began < MAX_SECONDS * 1000 &&
           (GetTickCount() - began < seconds * 1000 || checks < wantedChecks)) {
        check();
        if (HasFatalFailure())
            break;
        if (checks % 40 == 0)
            PostMessageA(window, WM_COMMAND, IDM_ENVELOPEINFO, 0);
        DWORD now = GetTickCount();
        if (!warmTaken && now - began > 10000) {
            warm = Take(quillbell.info.hProcess, pid);
            warmTaken = true;
            lastCheckpoint = now;
            Print("after warming up", warm);
        } else if (now - lastCheckpoint > 30000) {
            lastCheckpoint = now;
            Figures f = Take(quillbell.info.hProcess, pid);
            char when[32];
            snprintf(when, sizeof when, "after %lu s", (now - began) / 1000);
            Print(when, f);
        }
    }
    ASSERT_FALSE(HasFatalFailure());
    // Delivery stops; the last deliveries are seen by the checks that follow.
    WriteWholeFile(stopFile, "stop");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(deliverer.hProcess, 60000));
    DWORD delivererExit = 1;
    GetExitCodeProcess(deliverer.hProcess, &delivererExit);
    CloseHandle(deliverer.hThread);
    CloseHandle(deliverer.hProcess);
    EXPECT_EQ(0u, delivererExit);
    for (int i = 0; i < 3; ++i)
        check();
    Sleep(200);
    CloseWindows(pid, notifiedLog);
    Figures end = Take(quillbell.info.hProcess, pid);

    std::vector<std::string> places;
    {
        std::ifstream manifest(manifestFile);
        std::string line;
        while (std::getline(manifest, line))
            if (!line.empty())
                places.push_back(line);
    }
    int read = 0;
    for (const std::string &place : places)
        read += place.compare(0, 4, "cur\\") == 0;
    int notifications = 0;
    for (const auto &entry : notified)
        notifications += entry.second;

    PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(0u, quillbell.Wait(30000));

    printf("soak: %lu s, %d checks, %zu deliveries (%d marked read), %d notifications, "
           "%d envelope windows\n",
           (GetTickCount() - began) / 1000, checks, places.size(), read, notifications,
           envelopeWindows);
    Print("at the start", start);
    Print("at the end", end);

    ASSERT_GT(places.size(), 10u);
    // Every delivered message was notified exactly once, and nothing else was.
    std::map<std::string, int> expected;
    for (size_t i = 0; i < places.size(); ++i)
        expected["soak " + std::to_string(i)] = 1;
    EXPECT_EQ(expected, notified);
    // The Maildir holds exactly what the delivery process wrote, in the state it gave.
    std::set<std::string> want(places.begin(), places.end());
    std::set<std::string> got = FilesOf(maildir, "new");
    for (const std::string &name : FilesOf(maildir, "cur"))
        got.insert(name);
    EXPECT_EQ(want, got);
    EXPECT_TRUE(FilesIn(maildir + "\\tmp").empty());
    EXPECT_EQ((std::vector<std::string>{"cur", "new", "tmp"}), FilesIn(maildir));
    // Flat: what the notifier holds after warming up does not grow with the checks.
    ASSERT_TRUE(warmTaken);
    EXPECT_LE(end.handles, warm.handles + 30);
    EXPECT_LE(end.gdi, warm.gdi + 20);
    EXPECT_LE(end.user, warm.user + 20);
    EXPECT_LE(end.privateBytes, warm.privateBytes + 16u * 1024 * 1024);
}

} // namespace
