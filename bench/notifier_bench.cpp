// Helps bench/run-maildir-bench.sh measure the real Quillbell.exe over a Maildir through
// MDMAPI32.DLL: its memory once it tracks every unread message, and (measured from Linux) what
// it costs while it idles.
//
//   notifier_bench setup <maildir>   the notifier's settings and a profile for the Maildir, the
//                                    mail in it all seen before (old, unread: no new mail)
//   notifier_bench wait [seconds] [poll ms] [forget]
//                                    (with forget: removes "NumNew" first) prints "waiting",
//                                    then waits until the notifier is up and its first check has
//                                    stored "NumNew"; prints "checked <NumNew> <seconds waited>
//                                    <Unix time in ms when it was seen>" (the same clock as
//                                    Linux's, so a driver can time the notifier's start to its
//                                    first count from outside)
//   notifier_bench memory            prints "memory <working set bytes> <private bytes>"
//   notifier_bench exit              asks the notifier to exit and waits for it
//   notifier_bench clean             removes the settings and the profile again
//   notifier_bench icon              the idle floor: a hidden window with an icon in the
//                                    notification area and a one-second timer doing nothing,
//                                    until "notifier_bench exit-icon"
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "res/resource.h"

namespace {

const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char PROFILE[] = "Quillbell Bench";

void PutText(HKEY key, const char *name, const std::string &text)
{
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

void PutNumber(HKEY key, const char *name, DWORD number)
{
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number);
}

std::string BuildFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (slash != nullptr)
        *slash = '\0';
    slash = strrchr(path, '\\');
    if (slash != nullptr)
        *slash = '\0';
    return path;
}

int Setup(const char *maildir)
{
    char normal[MAX_PATH];
    NormalizeFolder(maildir, normal, sizeof normal);
    if (!StoreProfileMaildir(PROFILE, normal))
        return 1;
    RegDeleteKeyA(HKEY_CURRENT_USER, SETTINGS);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 1;
    // A count left from an earlier start would be taken for this start's first check.
    RegDeleteValueA(key, "NumNew");
    PutText(key, "Profile", PROFILE);
    PutText(key, "MapiDLL", BuildFolder() + "\\maildir\\MDMAPI32.DLL");
    PutNumber(key, "Audio", 0);
    PutNumber(key, "DisplayEnvelope", 0);
    PutNumber(key, "MailSystem", 1);
    PutText(key, "MailPath", "cmd.exe /c exit");
    // The mail was seen before now: every message is tracked as old and unread, so the notifier
    // idles with no new mail (nothing blinks).
    SYSTEMTIME now;
    GetLocalTime(&now);
    char lastInbox[30] = {};
    snprintf(lastInbox, sizeof lastInbox, "%04u/%02u/%02u %02u:%02u:%02u", now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond);
    RegSetValueExA(key, "LastInbox", 0, REG_SZ, reinterpret_cast<const BYTE *>(lastInbox),
                   sizeof lastInbox);
    RegCloseKey(key);
    return 0;
}

bool StoredNumNew(DWORD *number)
{
    DWORD size = sizeof *number, type = 0;
    return RegGetValueA(HKEY_CURRENT_USER, SETTINGS, "NumNew", RRF_RT_REG_DWORD, &type, number,
                        &size) == ERROR_SUCCESS;
}

// Now as Unix time in ms, to the microsecond where the system can tell.
double UnixMilliseconds()
{
    using Precise = void(WINAPI *)(LPFILETIME);
    static Precise precise = reinterpret_cast<Precise>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now;
    if (precise != nullptr)
        precise(&now);
    else
        GetSystemTimeAsFileTime(&now);
    ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000ULL) / 10000.0;
}

int Wait(int seconds, int pollMs, bool forget)
{
    // With forget, the count of an earlier start must not be taken for the next one's.
    HKEY key = nullptr;
    if (forget &&
        RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "NumNew");
        RegCloseKey(key);
    }
    printf("waiting\n");
    fflush(stdout);
    DWORD start = GetTickCount();
    DWORD number = 0;
    while (GetTickCount() - start < static_cast<DWORD>(seconds) * 1000) {
        if (StoredNumNew(&number) && FindWindowA("Quillbell", nullptr) != nullptr) {
            double seen = UnixMilliseconds();
            printf("checked %lu %.1f %.3f\n", number, (GetTickCount() - start) / 1000.0, seen);
            return 0;
        }
        Sleep(static_cast<DWORD>(pollMs));
    }
    fprintf(stderr, "the notifier did not finish its first check\n");
    return 1;
}

int Memory()
{
    HWND window = FindWindowA("Quillbell", nullptr);
    DWORD pid = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &pid) == 0)
        return 1;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr)
        return 1;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    BOOL ok = GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                   sizeof counters);
    CloseHandle(process);
    if (!ok)
        return 1;
    printf("memory %lu %lu\n", static_cast<unsigned long>(counters.WorkingSetSize),
           static_cast<unsigned long>(counters.PrivateUsage));
    return 0;
}

int Exit()
{
    HWND window = FindWindowA("Quillbell", nullptr);
    DWORD pid = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &pid) == 0)
        return 0;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
    DWORD rc = process != nullptr ? WaitForSingleObject(process, 20000) : WAIT_FAILED;
    if (process != nullptr)
        CloseHandle(process);
    return rc == WAIT_OBJECT_0 ? 0 : 1;
}

int Clean()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, SETTINGS);
    RegDeleteKeyA(HKEY_CURRENT_USER, MD_PROFILES_KEY "\\Quillbell Bench");
    return 0;
}

const char ICON_CLASS[] = "QuillbellBenchIcon";

LRESULT CALLBACK IconProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        NOTIFYICONDATAA data = {};
        data.cbSize = NOTIFYICONDATAA_V1_SIZE;
        data.hWnd = window;
        data.uID = 1;
        Shell_NotifyIconA(NIM_DELETE, &data);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int Icon()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = IconProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = ICON_CLASS;
    RegisterClassA(&wc);
    HWND window = CreateWindowA(ICON_CLASS, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (window == nullptr)
        return 1;
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    lstrcpynA(data.szTip, "No new mail, No unread", sizeof data.szTip);
    Shell_NotifyIconA(NIM_ADD, &data);
    SetTimer(window, 1, 1000, nullptr); // WM_TIMER reaches DefWindowProc: nothing is done
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

int ExitIcon()
{
    HWND window = FindWindowA(ICON_CLASS, nullptr);
    DWORD pid = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &pid) == 0)
        return 0;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD rc = process != nullptr ? WaitForSingleObject(process, 20000) : WAIT_FAILED;
    if (process != nullptr)
        CloseHandle(process);
    return rc == WAIT_OBJECT_0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "setup") == 0)
        return Setup(argv[2]);
    if (argc >= 2 && strcmp(argv[1], "wait") == 0)
        return Wait(argc >= 3 ? atoi(argv[2]) : 120,
                    argc >= 4 && atoi(argv[3]) > 0 ? atoi(argv[3]) : 50,
                    argc >= 5 && strcmp(argv[4], "forget") == 0);
    if (argc >= 2 && strcmp(argv[1], "memory") == 0)
        return Memory();
    if (argc >= 2 && strcmp(argv[1], "exit") == 0)
        return Exit();
    if (argc >= 2 && strcmp(argv[1], "clean") == 0)
        return Clean();
    if (argc >= 2 && strcmp(argv[1], "icon") == 0)
        return Icon();
    if (argc >= 2 && strcmp(argv[1], "exit-icon") == 0)
        return ExitIcon();
    fprintf(
        stderr,
        "usage: notifier_bench setup <maildir> | wait [seconds] [poll ms] [forget] | memory | exit | clean"
        " | icon | exit-icon\n");
    return 2;
}
