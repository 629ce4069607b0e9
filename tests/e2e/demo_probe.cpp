// What a user of ./run.sh sees of the notifier, for the script that checks the demo end to end
// (demo_check.sh). Runs in the demo's Wine prefix, beside the running Quillbell.exe.
//   demo_probe.exe tip TEXT SECONDS   waits until the notifier's icon shows a tip containing
//                                     TEXT; prints the last tip seen; exit code 0 when found
//   demo_probe.exe exit               chooses Exit from the notifier, as the icon's menu does
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"
#include "res/resource.h"

namespace {

std::string IconTips()
{
    std::string tips;
    for (HWND icon : TrayIconWindows()) {
        if (!tips.empty())
            tips += " | ";
        tips += TrayIconTip(icon);
    }
    return tips;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "tip") == 0) {
        DWORD start = GetTickCount(), limit = static_cast<DWORD>(atoi(argv[3])) * 1000;
        std::string tips;
        for (;;) {
            if (FindWindowA("Quillbell", nullptr)) {
                tips = IconTips();
                if (tips.find(argv[2]) != std::string::npos)
                    break;
            }
            if (GetTickCount() - start > limit) {
                printf("no tip with \"%s\" within %s s; the icon's tip: \"%s\"\n", argv[2], argv[3],
                       tips.c_str());
                return 1;
            }
            Sleep(250);
        }
        printf("the icon's tip: \"%s\"\n", tips.c_str());
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "exit") == 0) {
        HWND notifier = FindWindowA("Quillbell", nullptr);
        if (!notifier) {
            printf("no notifier runs\n");
            return 1;
        }
        PostMessageA(notifier, WM_COMMAND, IDM_EXIT, 0);
        return 0;
    }
    fprintf(stderr, "usage: demo_probe.exe tip TEXT SECONDS | exit\n");
    return 2;
}
