#include "app/startup.h"

#include <commctrl.h>

#include "app/mainwnd.h"

namespace {

const char CLASS_NAME[] = "Quillbell";

void FillClassAttributes(HINSTANCE instance, UINT *style, WNDPROC *proc, HICON *icon,
                         HCURSOR *cursor, HBRUSH *background)
{
    *style = CS_HREDRAW | CS_VREDRAW;
    *proc = MainWndProc;
    *icon = LoadIconA(instance, IDI_PLAIN_NAME);
    *cursor = LoadCursorA(nullptr, IDC_ARROW);
    *background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
}

ATOM RegisterPlainClass(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    FillClassAttributes(instance, &wc.style, &wc.lpfnWndProc, &wc.hIcon, &wc.hCursor,
                        &wc.hbrBackground);
    wc.hInstance = instance;
    wc.lpszMenuName = "";
    wc.lpszClassName = CLASS_NAME;
    return RegisterClassA(&wc);
}

// The notification area and the caption show small icons: the image drawn for that size, not
// the large one shrunk by the shell. Like LoadIconA's, these stay loaded for the process's life.
// Only the class's small icon is shared: Wine finds a shared icon by its name alone, so a shared
// small "Quillbell" would also be handed out as the class's large icon.
HICON LoadSmallIcon(HINSTANCE instance, const char *name, UINT flags = LR_DEFAULTCOLOR)
{
    return static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), flags));
}

} // namespace

bool ActivatePreviousInstance()
{
    HWND running = FindWindowA(CLASS_NAME, nullptr);
    if (running == nullptr)
        return false;
    SetForegroundWindow(running);
    MessageBoxA(running, "Activating previously running copy of Quillbell.", "Quillbell",
                MB_ICONINFORMATION | MB_OK);
    PostMessageA(running, WM_COMMAND, IDM_PROPERTIES, 0);
    return true;
}

void LoadIcons(HINSTANCE instance)
{
    AlertIcon = LoadSmallIcon(instance, IDI_ALERT_NAME);
    AlertRevIcon = LoadSmallIcon(instance, IDI_ALERTREV_NAME);
    PlainIcon = LoadSmallIcon(instance, IDI_PLAIN_NAME);
    UnreadIcon = LoadSmallIcon(instance, IDI_UNREAD_NAME);
}

ATOM RegisterMainWindowClass(HINSTANCE instance)
{
    DWORD version = GetVersion();
    bool windows95Family = (version & 0x80000000) != 0 && LOBYTE(LOWORD(version)) >= 4;
    if (!windows95Family)
        return RegisterPlainClass(instance); // Windows NT and Win32s: no small icon

    // The extended registration is looked up, as the first Windows 95 releases may lack it.
    typedef ATOM(WINAPI * RegisterClassExProc)(const WNDCLASSEXA *);
    HMODULE user32 = GetModuleHandleA("USER32");
    auto registerEx = user32 ? reinterpret_cast<RegisterClassExProc>(reinterpret_cast<void *>(
                                   GetProcAddress(user32, "RegisterClassExA")))
                             : nullptr;
    if (registerEx == nullptr)
        return RegisterPlainClass(instance);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    FillClassAttributes(instance, &wc.style, &wc.lpfnWndProc, &wc.hIcon, &wc.hCursor,
                        &wc.hbrBackground);
    wc.hInstance = instance;
    wc.lpszMenuName = "";
    wc.lpszClassName = CLASS_NAME;
    wc.hIconSm = LoadSmallIcon(instance, IDI_SMALL_NAME, LR_SHARED);
    return registerEx(&wc);
}

bool CreateMainWindow(HINSTANCE instance)
{
    InstanceHandle = instance;
    HWND window = CreateWindowExA(0, CLASS_NAME, "Quillbell", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return false;
    ShowWindow(window, SW_HIDE);
    return true;
}

bool HandleModelessMessage(MSG *msg)
{
    if (EnvelopeWindow != nullptr && IsDialogMessageA(EnvelopeWindow, msg))
        return true;
    return ActiveMessageWindow != nullptr && IsDialogMessageA(ActiveMessageWindow, msg);
}

int RunMessageLoop()
{
    MSG msg = {};
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        if (HandleModelessMessage(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Only WM_QUIT carries an exit code; a GetMessageA that failed (-1) ends with a failure.
    return got == 0 ? static_cast<int>(msg.wParam) : 1;
}

int RunQuillbell(HINSTANCE instance)
{
    if (ActivatePreviousInstance())
        return 0;
    LoadIcons(instance);
    InitCommonControls();
    if (RegisterMainWindowClass(instance) == 0)
        return 0;
    if (!CreateMainWindow(instance))
        return 0;
    return RunMessageLoop();
}
