// Opens the About box as the notifier does and writes its title and its five lines (the
// operating-system line last) into the file named on the command line. Wine reports this
// program the Windows version the test asks for; its variants carry other version blocks.
#include <windows.h>

#include <cstdio>

#include "about/about_box.h"
#include "platform/process_state.h"
#include "res/resource.h"

namespace {

const char *OutputPath;

void CALLBACK ReadAndClose(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    HWND box = GetActiveWindow();
    if (box == nullptr)
        box = FindWindowA("#32770", nullptr);
    if (FILE *out = fopen(OutputPath, "wb")) {
        char line[300] = "";
        GetWindowTextA(box, line, sizeof line);
        fprintf(out, "%s\n", line);
        for (int id = IDC_ABOUT_COMPANYNAME; id <= IDC_ABOUT_OSVERSION; ++id) {
            line[0] = '\0';
            GetDlgItemTextA(box, id, line, sizeof line);
            fprintf(out, "%s\n", line);
        }
        fclose(out);
    }
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    OutputPath = argv[1];
    InstanceHandle = GetModuleHandleA(nullptr);
    SetTimer(nullptr, 0, 10, ReadAndClose);
    HWND owner =
        CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    return DialogBoxParamA(InstanceHandle, IDD_ABOUTBOX_NAME, owner, AboutBoxProc, 0) == 1 ? 0 : 1;
}
