// The soak run: the real Quillbell.exe over Maildir MAPI, checks forced one after another as
// fast as they complete, while another process keeps delivering mail, reading it and deleting
// what was read a while ago (so the Maildir keeps a steady size, as a user's does), and message
// windows (of an Any/Any rule) and the envelope window open and close. At checkpoints the
// notifier's handles, windows, GDI objects (its own count of them too) and private bytes are
// taken; at the end every message delivered was notified exactly once, the Maildir holds what
// the delivery process left, with the read state it gave, and nothing else, and after warming
// up the notifier holds no more handles, windows or GDI objects than before, and at most 256 KB
// more private bytes, however long it ran. The run lasts at least QB_SOAK_SECONDS (60) and
// QB_SOAK_CHECKS checks (2000), at most an hour; the warm-up lasts QB_SOAK_WARMUP seconds (30).
// scripts/long-soak.sh runs it for an hour.
// QB_SOAK_WORK runs one kind of work alone, to see which of them costs memory: "checks" (checks
// over a fixed set of unread mail, nothing new), "deliver" (deliveries, nothing shown or read),
// "messages" (deliveries and their message windows), "envelope" (the envelope window opened
// again and again over a fixed set of new mail), "markread" (deliveries, each read by
// the other process at once). Only the full run (no QB_SOAK_WORK) judges what was notified.
// Built with QB_SOAK_IMAP, the notifier's profile is an IMAP account on the test Dovecot (with
// IDLE), the other process works on the account's Maildir as a second client would, and
// Dovecot is stopped and started again in the middle of the run: still every message is
// notified exactly once, none a second time after the restart, and the memory is held the same.
#ifdef QB_SOAK_IMAP
#include <winsock2.h>
#endif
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
#ifdef QB_SOAK_IMAP
#include "imap_fixture.h"
#include "platform/password.h"
#endif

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
    LONG ours = -1;               // the GDI objects the notifier counts of its own; -1: no answer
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
    auto query = reinterpret_cast<Query>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("ntdll"), "NtQuerySystemInformation")));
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

Figures Take(HANDLE process, DWORD pid, HWND window)
{
    Figures f;
    DWORD_PTR ours = 0;
    if (SendMessageTimeoutA(window, RegisterWindowMessageA("Quillbell.GdiObjects"), 0, 0,
                            SMTO_NORMAL, 10000, &ours))
        f.ours = static_cast<LONG>(ours);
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
    printf("soak: %-22s handles %lu, GDI objects %s (its own count %ld), USER objects %lu%s, "
           "private bytes %lu\n",
           when, f.handles,
           f.gdi != 0 ? std::to_string(f.gdi).c_str() : "n/a (0 from GetGuiResources)", f.ours,
           f.user, f.userFromWindows ? " (its windows)" : "",
           static_cast<unsigned long>(f.privateBytes));
}

// Names below a folder of the Maildir, as "new\NAME".
std::set<std::string> FilesOf(const std::string &maildir, const char *folder)
{
    std::set<std::string> names;
    for (const std::string &name : FilesIn(maildir + "\\" + folder))
        names.insert(std::string(folder) + "\\" + name);
    return names;
}

#ifdef QB_SOAK_IMAP
constexpr bool OVER_IMAP = true;

// Runs imap_server.py with a command (dovecot-stop, dovecot-start) on the run's servers; the
// script is a program of the host, started without waiting for it.
bool ServerCommand(const char *command)
{
    const char *python = getenv("QB_PYTHON");
    const char *script = getenv("QB_IMAP_SERVER");
    const char *dir = getenv("QB_IMAP_DIR");
    if (python == nullptr || script == nullptr || dir == nullptr)
        return false;
    std::string line = "\"" + WindowsPath(python) + "\" " + script + " " + command + " " + dir;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

bool Listening(unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    closesocket(s);
    return open;
}
#else
constexpr bool OVER_IMAP = false;
#endif

// What a run does; the full run does everything.
struct Work {
    bool deliver = true;
    bool messageWindows = true;
    const char *markRead = "shown"; // "shown", "at-once" or "none": the other process's mode
    int envelopeEvery = 40;         // checks between envelope windows; 0: never
    int seed = 0;                   // unread messages in the Maildir before the start
    bool full = true;
};

Work WorkFromEnvironment()
{
    char text[32] = "";
    GetEnvironmentVariableA("QB_SOAK_WORK", text, sizeof text);
    std::string kind = text;
    Work w;
    if (kind.empty() || kind == "all")
        return w;
    w.full = false;
    w.deliver = kind == "deliver" || kind == "messages" || kind == "markread";
    w.messageWindows = kind == "messages";
    w.markRead = kind == "markread" ? "at-once" : "none";
    w.envelopeEvery = kind == "envelope" ? 4 : 0;
    w.seed = kind == "checks" ? 600 : kind == "envelope" ? 50 : 0;
    return w;
}

#ifndef QB_SOAK_IMAP
// Unread messages delivered before the notifier starts, older than anything the run delivers.
void SeedMaildir(const std::string &maildir, int count)
{
    for (int i = 0; i < count; ++i) {
        std::string name = std::to_string(1500000000 + i) + ".M" + std::to_string(i) + "P1.seed";
        WriteWholeFile(
            maildir + "\\new\\" + name,
            "From: Seed Sender <seed@example.org>\r\nTo: you@example.org\r\nSubject: seed " +
                std::to_string(i) + "\r\n\r\nA message that was there before.\r\n");
    }
}
#endif

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        folder = TempFolder() + "qb-soak-work-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
#ifdef QB_SOAK_IMAP
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        ClearAlice();
        maildir = AliceFolder("");
        imapsPort = ServerPort("imaps");
        ASSERT_NE(0, imapsPort) << "the test servers are not running";
        StoreText(PROFILE, "ImapServer", "localhost:" + std::to_string(imapsPort));
        StoreText(PROFILE, "ImapUser", "alice");
        StoreText(PROFILE, "CertificateSha256", CertificateSha256Of("good"));
        ASSERT_TRUE(StoreImapPassword(PROFILE, "secret"));
#else
        maildir = TempFolder() + "qb-soak-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(maildir.c_str(), nullptr);
        ASSERT_TRUE(MakeMaildirFolders(maildir));
        SeedMaildir(maildir, work.seed);
        StoreText(PROFILE, "Maildir", maildir);
#endif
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
        StoreNumber(RULE, "MessageFlag", work.messageWindows ? 1 : 0);
        StoreText(RULE, "Message", "The soak rule.");
        StoreNumber(RULE, "MediaFlag", 0);
    }
    void TearDown() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
#ifdef QB_SOAK_IMAP
        ClearAlice();
#else
        DeleteTree(maildir);
#endif
        DeleteTree(folder);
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
                SendMessageTimeoutA(found.window, WM_COMMAND, IDCANCEL, 0, SMTO_NORMAL, 10000,
                                    nullptr);
            } else if (found.caption == ENVELOPE_CAPTION) {
                ++envelopeWindows;
                SendMessageTimeoutA(found.window, WM_COMMAND, IDCANCEL, 0, SMTO_NORMAL, 10000,
                                    nullptr);
            }
        }
        notifiedLog.flush();
        return shown;
    }

    const Work work = WorkFromEnvironment();
    std::string maildir, folder; // the Maildir; the two processes' files
    unsigned short imapsPort = 0;
    std::map<std::string, int> notified; // subject -> message windows seen
    int Notifications() const
    {
        int n = 0;
        for (const auto &entry : notified)
            n += entry.second;
        return n;
    }
    int envelopeWindows = 0;
};

TEST_F(Soak, LoadHeldNothingLost)
{
    // At least this long and this many checks, at most MAX_SECONDS: bounded, never judged by
    // how fast it went.
    char text[16] = "";
    DWORD seconds =
        GetEnvironmentVariableA("QB_SOAK_SECONDS", text, sizeof text) > 0 ? atoi(text) : 60;
    int wantedChecks =
        GetEnvironmentVariableA("QB_SOAK_CHECKS", text, sizeof text) > 0 ? atoi(text) : 2000;
    const DWORD MAX_SECONDS = 3600;
    // Until the Maildir has come to its steady size and the heaps to their working size.
    DWORD warmUp =
        GetEnvironmentVariableA("QB_SOAK_WARMUP", text, sizeof text) > 0 ? atoi(text) : 30;
    const std::string notifiedFile = folder + "\\notified.txt";
    const std::string stopFile = folder + "\\stop";
    const std::string pauseFile = stopFile + ".pause"; // soak_deliver's
    const std::string manifestFile = folder + "\\manifest.txt";
    std::ofstream notifiedLog(notifiedFile);

    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
    const DWORD pid = quillbell.info.dwProcessId;
    HWND window = nullptr;
    ASSERT_TRUE(
        PumpUntil([&] { return (window = FindWindowA("Quillbell", nullptr)) != nullptr; }, 30000));
    Figures start = Take(quillbell.info.hProcess, pid, window);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION deliverer = {};
    std::string command = "\"" + BuildFile("tests/soak/soak_deliver.exe") + "\" \"" + maildir +
                          "\" \"" + notifiedFile + "\" \"" + stopFile + "\" \"" + manifestFile +
                          "\" " + work.markRead;
    if (work.deliver) {
        ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &deliverer));
    }

    int checks = 0;
    int warmNotifications = 0;
#ifdef QB_SOAK_IMAP
    enum class Outage { Before, Stopping, Down, Starting, Back } outage = Outage::Before;
    DWORD downSince = 0;
    std::map<std::string, int> notifiedBeforeRestart;
#endif
    Figures warm;
    bool warmTaken = false;
    const DWORD began = GetTickCount();
    DWORD lastCheckpoint = began;
    auto check = [&] {
        DWORD_PTR result = 0;
        ASSERT_TRUE(
            SendMessageTimeoutA(window, WM_COMMAND, IDM_CHECKNOW, 0, SMTO_NORMAL, 60000, &result))
            << "the notifier stopped answering";
        ++checks;
        CloseWindows(pid, notifiedLog);
    };
    while (GetTickCount() - began < MAX_SECONDS * 1000 &&
           (GetTickCount() - began < seconds * 1000 || checks < wantedChecks)) {
        check();
        if (HasFatalFailure())
            break;
        // Taken with every window closed, before the next envelope window is asked for.
        DWORD now = GetTickCount();
        // Warm once every kind of work has been done at least once (the first envelope window
        // makes the pictures every later one shares).
        if (!warmTaken && now - began > warmUp * 1000 &&
            (work.envelopeEvery == 0 || envelopeWindows > 0)) {
            warm = Take(quillbell.info.hProcess, pid, window);
            warmTaken = true;
            warmNotifications = Notifications();
            lastCheckpoint = now;
            Print("after warming up", warm);
        } else if (now - lastCheckpoint > 30000) {
            lastCheckpoint = now;
            Figures f = Take(quillbell.info.hProcess, pid, window);
            char when[48];
            snprintf(when, sizeof when, "after %lu s (%d notified)", (now - began) / 1000,
                     Notifications());
            Print(when, f);
        }
        if (work.envelopeEvery > 0 && checks % work.envelopeEvery == 0)
            PostMessageA(window, WM_COMMAND, IDM_ENVELOPEINFO, 0);
#ifdef QB_SOAK_IMAP
        // Midway between the warm-up and the end, the server goes away for OUTAGE_MS and comes
        // back; the checks go on all the while. Delivery pauses meanwhile after a few messages:
        // each message waiting at the return is a window shown at once, and a backlog as large
        // as the outage is long would measure the heap's high-water mark, not its growth.
        const DWORD OUTAGE_MS = 10000;
        const DWORD outageAt = (warmUp + (seconds - warmUp) / 2) * 1000;
        if (outage == Outage::Before && now - began > outageAt) {
            WriteWholeFile(pauseFile, "pause");
            ASSERT_TRUE(ServerCommand("dovecot-stop"));
            outage = Outage::Stopping;
            printf("soak: after %lu s: Dovecot stopped\n", (now - began) / 1000);
        } else if (outage == Outage::Stopping && !Listening(imapsPort)) {
            outage = Outage::Down;
            downSince = now;
        } else if (outage == Outage::Down && now - downSince > OUTAGE_MS) {
            ASSERT_TRUE(ServerCommand("dovecot-start"));
            outage = Outage::Starting;
        } else if (outage == Outage::Starting && Listening(imapsPort)) {
            outage = Outage::Back;
            DeleteFileA(pauseFile.c_str());
            notifiedBeforeRestart = notified;
            printf("soak: after %lu s: Dovecot started again\n", (now - began) / 1000);
        }
#endif
    }
    ASSERT_FALSE(HasFatalFailure());
    // Delivery stops; the last deliveries are seen by the checks that follow.
    WriteWholeFile(stopFile, "stop");
    if (work.deliver) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(deliverer.hProcess, 60000));
        DWORD delivererExit = 1;
        GetExitCodeProcess(deliverer.hProcess, &delivererExit);
        CloseHandle(deliverer.hThread);
        CloseHandle(deliverer.hProcess);
        EXPECT_EQ(0u, delivererExit);
    }
    std::vector<std::string> places;
    {
        std::ifstream manifest(manifestFile);
        std::string line;
        while (std::getline(manifest, line))
            if (!line.empty())
                places.push_back(line);
    }
    // The last deliveries are seen by the checks that follow (over IMAP once the server has
    // told the session, within a second or so).
    const DWORD lastChecks = GetTickCount();
    for (int i = 0; i < 3 || (Notifications() < static_cast<int>(places.size()) &&
                              GetTickCount() - lastChecks < 30000);
         ++i) {
        check();
        if (i >= 3)
            Sleep(100);
    }
    Sleep(200);
    CloseWindows(pid, notifiedLog);
    Figures end = Take(quillbell.info.hProcess, pid, window);
    int read = 0;
    for (const std::string &place : places)
        read += place.compare(0, 4, "new\\") != 0;
    const int notifications = Notifications();

    PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(0u, quillbell.Wait(30000));

    printf("soak: %lu s, %d checks, %zu deliveries (%d marked read), %d notifications, "
           "%d envelope windows\n",
           (GetTickCount() - began) / 1000, checks, places.size(), read, notifications,
           envelopeWindows);
    Print("at the start", start);
    Print("at the end", end);

    if (work.full) {
        ASSERT_GT(places.size(), 10u);
        // Every delivered message was notified exactly once, and nothing else was.
        std::map<std::string, int> expected;
        for (size_t i = 0; i < places.size(); ++i)
            expected["soak " + std::to_string(i)] = 1;
        EXPECT_EQ(expected, notified);
        // The other process kept the Maildir at its steady size (the memory bound assumes it).
        size_t left = 0;
        for (const std::string &place : places)
            left += place.compare(0, 5, "gone\\") != 0;
        EXPECT_LE(left, 200u) << "messages left in the Maildir";
#ifdef QB_SOAK_IMAP
        EXPECT_EQ(Outage::Back, outage) << "the server went away and came back in the run";
        // None shown before the restart was shown again after it.
        for (const auto &before : notifiedBeforeRestart)
            EXPECT_EQ(before.second, notified[before.first])
                << before.first << " again after the restart";
#endif
    }
    if (work.full && !OVER_IMAP) {
        // The Maildir holds exactly what the delivery process wrote, in the state it gave.
        std::set<std::string> want;
        for (const std::string &place : places)
            if (place.compare(0, 5, "gone\\") != 0)
                want.insert(place);
        std::set<std::string> got = FilesOf(maildir, "new");
        for (const std::string &name : FilesOf(maildir, "cur"))
            got.insert(name);
        EXPECT_EQ(want, got);
        EXPECT_TRUE(FilesIn(maildir + "\\tmp").empty());
        EXPECT_EQ((std::vector<std::string>{"cur", "new", "tmp"}), FilesIn(maildir));
    }
    // Flat: after warming up, what the notifier holds does not grow with the work, however long
    // it runs: handles, windows and the GDI objects of its own by nothing, private bytes by at
    // most what a heap's working set may still wander by.
    ASSERT_TRUE(warmTaken);
    const double thousands = (notifications - warmNotifications) / 1000.0;
    if (thousands > 0)
        printf("soak: per 1,000 notifications after warming up: private bytes %+.1f KB, handles "
               "%+.1f, windows %+.1f, GDI objects of its own %+.1f\n",
               (static_cast<double>(end.privateBytes) - warm.privateBytes) / 1024 / thousands,
               (static_cast<double>(end.handles) - warm.handles) / thousands,
               (static_cast<double>(end.user) - warm.user) / thousands,
               (static_cast<double>(end.ours) - warm.ours) / thousands);
    EXPECT_LE(end.handles, warm.handles);
    EXPECT_LE(end.user, warm.user);
    EXPECT_LE(end.gdi, warm.gdi);
    EXPECT_NE(-1, warm.ours) << "the notifier did not answer with its GDI count";
    EXPECT_EQ(warm.ours, end.ours);
    EXPECT_LE(end.privateBytes, warm.privateBytes + 256u * 1024);
}

} // namespace
