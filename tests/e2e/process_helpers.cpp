/*
 * Starts a program as a child process, waits for it, and finds the top-level windows it shows.
 * Start fills info, which Wait and the destructor then use, so Wait needs a successful Start
 * before it. The window searches pass a Search through EnumWindows to Visit, which collects the
 * handles that fit both process and class; DialogsOf builds on this and adds each dialog's caption
 * and text.
 */
#include "process_helpers.h"

ChildProcess::~ChildProcess()
{
    if (info.hProcess) {
        // A zero timeout only asks whether the child still runs, so a test that failed midway
        // leaves no program behind.
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

bool ChildProcess::Start(const std::string &exe)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + exe + "\"";
    return CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info) != 0;
}

DWORD ChildProcess::Wait(DWORD timeoutMs)
{
    // The child sends messages to our windows (its box is owned by one), so keep pumping.
    DWORD start = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    while (GetTickCount() - start < timeoutMs) {
        // Waits at most 50 ms at a time, so the timeout is rechecked even if nothing happens.
        DWORD rc = MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, 50, QS_ALLINPUT);
        if (rc == WAIT_OBJECT_0) {
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(info.hProcess, &code);
            return code;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return STILL_ACTIVE;
}

namespace {

struct Search {
    DWORD processId;
    const char *className;
    std::vector<HWND> found;
};

BOOL CALLBACK Visit(HWND window, LPARAM lParam)
{
    auto *search = reinterpret_cast<Search *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (pid == search->processId && strcmp(name, search->className) == 0)
        search->found.push_back(window);
    return TRUE;
}

} // namespace

std::vector<HWND> WindowsOfClass(DWORD processId, const char *className)
{
    Search search{processId, className, {}};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<FoundWindow> DialogsOf(DWORD processId)
{
    std::vector<FoundWindow> result;
    for (HWND window : WindowsOfClass(processId, "#32770")) {
        FoundWindow found;
        found.window = window;
        char buffer[1024] = "";
        GetWindowTextA(window, buffer, sizeof buffer);
        found.caption = buffer;
        buffer[0] = '\0';
        // 0xFFFF is the control id a message box gives its text.
        GetDlgItemTextA(window, 0xFFFF, buffer, sizeof buffer);
        found.text = buffer;
        result.push_back(found);
    }
    return result;
}
