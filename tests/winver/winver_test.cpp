// The window class is registered by the Windows version the system reports: the extended
// registration with the 16-by-16 icon on the Windows 95 family, the plain one elsewhere.
// Wine reports a version per program, set under AppDefaults before the probe starts.
#include <gtest/gtest.h>
#include <windows.h>

#include "build_paths.h"
#include "registry_helpers.h"

namespace {

const char APPDEFAULTS[] = "Software\\Wine\\AppDefaults\\class_probe.exe";

DWORD RunProbe(const char *version)
{
    WriteRawValue(HKEY_CURRENT_USER, APPDEFAULTS, "Version", REG_SZ, version,
                  static_cast<DWORD>(strlen(version) + 1));
    std::string exe = BuildFile("tests/winver/class_probe.exe");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string commandLine = "\"" + exe + "\"";
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 0xFFFF;
    DWORD code = 0xFFFE;
    if (WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
}

TEST(ClassRegistration, SmallIconOnlyOnTheWindows95Family)
{
    struct {
        const char *version;
        DWORD result;
    } cases[] = {
        {"win95", 3}, {"win98", 3}, {"nt40", 1}, {"win10", 1}, {"win31", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, RunProbe(c.version)) << c.version;
    DeleteRegTree(HKEY_CURRENT_USER, APPDEFAULTS);
}

} // namespace
