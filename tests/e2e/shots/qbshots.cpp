// Makes the README's pictures from the real program: run inside a Wine virtual desktop (so that
// windows get their captions) by scripts/screenshots.sh, it starts Quillbell.exe, opens each
// window as a user would (the icon's tip and menu, the compose window, the envelope window, a
// message window, both property pages, the About box), and saves what the screen shows of it
// as OUTDIR\<name>.bmp. A window that does not open is reported and skipped.
// Usage: qbshots.exe QUILLBELL.EXE OUTDIR
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdio>
#include <string>

#include "../driver.h"
#include "app/mainwnd.h"
#include "res/resource.h"

namespace {

std::string OutDir;
DWORD QuillbellProcess;
HWND Notifier;
int Failures = 0;

void Wait(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(20);
    }
}

template <typename F>
bool WaitFor(F condition, DWORD ms = 15000)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms)
            return false;
        Wait(100);
    }
    return true;
}

// Saves the screen inside rect as a 24-bit bitmap file.
bool SaveScreen(const std::string &name, RECT r)
{
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    DWORD stride = (width * 3 + 3) & ~3u, size = stride * height;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof bi.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    std::string path = OutDir + "\\" + name + ".bmp";
    bool ok = false;
    if (FILE *f = fopen(path.c_str(), "wb")) {
        ok = fwrite(&file, sizeof file, 1, f) == 1 &&
             fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 && fwrite(bits, size, 1, f) == 1;
        ok = fclose(f) == 0 && ok;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    printf("qbshots: %s %s (%dx%d)\n", ok ? "saved" : "could not save", path.c_str(), width,
           height);
    return ok;
}

RECT Grown(RECT r, int by)
{
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    r.left = r.left - by < screen.left ? screen.left : r.left - by;
    r.top = r.top - by < screen.top ? screen.top : r.top - by;
    r.right = r.right + by > screen.right ? screen.right : r.right + by;
    r.bottom = r.bottom + by > screen.bottom ? screen.bottom : r.bottom + by;
    return r;
}

RECT Union(RECT a, RECT b)
{
    RECT r;
    UnionRect(&r, &a, &b);
    return r;
}

// The window of Quillbell's process with that caption, once it is visible.
HWND Opened(const char *caption, DWORD ms = 15000)
{
    HWND found = nullptr;
    if (!WaitFor(
            [&] {
                found = TopLevelWithCaption(QuillbellProcess, caption);
                return found && IsWindowVisible(found);
            },
            ms)) {
        printf("qbshots: no window \"%s\"; its picture is skipped\n", caption);
        ++Failures;
        return nullptr;
    }
    Wait(700); // let it paint
    return found;
}

bool Shoot(const char *name, HWND window, int margin = 8)
{
    if (window) {
        SetForegroundWindow(window); // a caption drawn active, as the user sees the window in use
        Wait(400);
    }
    RECT r;
    return window && GetWindowRect(window, &r) && SaveScreen(name, Grown(r, margin));
}

void Close(HWND window, WPARAM id = IDCANCEL)
{
    if (window)
        PostMessageA(window, WM_COMMAND, id, 0);
    WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, 5000);
}

// The notification area's corner of the taskbar, where the icon and its tip show.
POINT IconPoint()
{
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    return {screen.right - 10, screen.bottom - 11};
}

HWND PopupMenu()
{
    HWND menu = FindWindowA("#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

// Message windows stay on top: the ones the first check opened would hide the other windows.
void CloseAll(const char *caption)
{
    while (HWND w = TopLevelWithCaption(QuillbellProcess, caption)) {
        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        if (!WaitFor([&] { return !IsWindow(w); }, 5000))
            break;
    }
}

void ShootIconAndMenu()
{
    POINT p = IconPoint();
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    RECT corner = {screen.right - 200, screen.bottom - 56, screen.right, screen.bottom};
    // Resting the mouse on the icon shows its tip.
    SetCursorPos(p.x - 40, p.y);
    Wait(300);
    SetCursorPos(p.x, p.y);
    Wait(2500);
    SaveScreen("tray", corner);

    // The menu opens where the mouse is: beside the icon, away from it so the tip goes.
    SetCursorPos(p.x - 24, p.y - 24);
    Wait(1500);
    PostMessageA(Notifier, WM_TRAYICON, 1, WM_RBUTTONDOWN);
    HWND menu = nullptr;
    if (WaitFor([&] { return (menu = PopupMenu()) != nullptr; }, 5000)) {
        Wait(500);
        RECT r;
        GetWindowRect(menu, &r);
        SaveScreen("menu", Grown(Union(r, corner), 4));
        keybd_event(VK_ESCAPE, 0, 0, 0);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        WaitFor([] { return PopupMenu() == nullptr; }, 5000);
    } else {
        printf("qbshots: the context menu did not open\n");
        ++Failures;
    }
    SetCursorPos(screen.right / 2, screen.bottom / 3);
}

void ShootCompose()
{
    PostMessageA(Notifier, WM_COMMAND, IDM_SENDMAIL, 0);
    HWND compose = Opened("New Message");
    if (!compose)
        return;
    SendDlgItemMessageA(compose, 302, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>("you@quillbell.demo"));
    SendDlgItemMessageA(compose, 306, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("A note to myself"));
    SendDlgItemMessageA(compose, 307, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>("Sent from Quillbell's own Send Mail, through the "
                                                 "demo's mail server, into the demo Maildir."));
    Wait(500);
    Shoot("compose", compose);
    // Sent for real: the next check notifies it.
    PostMessageA(compose, WM_COMMAND, MAKEWPARAM(309, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(compose, 309)));
    WaitFor([&] { return !IsWindow(compose); }, 30000);
}

void ShootEnvelopeWindow()
{
    // Check Now finds the message just sent; then the list shows it with the demo's mail.
    PostMessageA(Notifier, WM_COMMAND, IDM_CHECKNOW, 0);
    Wait(3000);
    CloseAll("Quillbell Notification");
    PostMessageA(Notifier, WM_COMMAND, IDM_ENVELOPEINFO, 0);
    HWND envelope = Opened("New Message Envelope Information");
    Shoot("envelope", envelope);
    Close(envelope, IDCANCEL);
}

void ShootMessageWindow()
{
    // The demo's rule on Grace Hopper opens a message window at each check that finds her mail.
    PostMessageA(Notifier, WM_COMMAND, IDM_NOTIFYAGAIN, 0);
    HWND message = Opened("Quillbell Notification");
    Shoot("message", message);
    CloseAll("Quillbell Notification");
}

void ShootProperties()
{
    PostMessageA(Notifier, WM_COMMAND, IDM_PROPERTIES, 0);
    HWND sheet = nullptr;
    if (!WaitFor([&] {
            for (HWND w :
                 std::vector<HWND>{TopLevelWithCaption(QuillbellProcess, "Quillbell Properties"),
                                   TopLevelWithCaption(QuillbellProcess, "Quillbell")})
                if (w && IsWindowVisible(w) && FindDescendant(w, WC_TABCONTROLA)) {
                    sheet = w;
                    return true;
                }
            return false;
        })) {
        printf("qbshots: the property sheet did not open; its pictures are skipped\n");
        ++Failures;
        return;
    }
    PostMessageA(sheet, PSM_SETCURSEL, 0, 0);
    Wait(1000);
    Shoot("properties-default", sheet);
    PostMessageA(sheet, PSM_SETCURSEL, 1, 0);
    Wait(1000);
    Shoot("properties-custom", sheet);
    PostMessageA(sheet, PSM_SETCURSEL, 0, 0);
    Wait(300);
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    WaitFor([&] { return !IsWindow(sheet); }, 5000);
}

void ShootAbout()
{
    PostMessageA(Notifier, WM_COMMAND, IDM_ABOUT, 0);
    HWND about = Opened("About Quillbell");
    Shoot("about", about);
    Close(about, IDOK);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: qbshots.exe QUILLBELL.EXE OUTDIR\n");
        return 2;
    }
    OutDir = argv[2];
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string commandLine = std::string("\"") + argv[1] + "\"";
    if (!CreateProcessA(argv[1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        fprintf(stderr, "qbshots: cannot start %s\n", argv[1]);
        return 1;
    }
    QuillbellProcess = info.dwProcessId;
    if (!WaitFor([] { return (Notifier = FindWindowA("Quillbell", nullptr)) != nullptr; }, 30000)) {
        fprintf(stderr, "qbshots: Quillbell did not start\n");
        return 1;
    }
    Wait(4000); // the first check, and the blink under way
    CloseAll("Quillbell Notification");
    ShootIconAndMenu();
    ShootCompose();
    ShootEnvelopeWindow();
    ShootMessageWindow();
    ShootProperties();
    ShootAbout();

    PostMessageA(Notifier, WM_COMMAND, IDM_EXIT, 0);
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    printf("qbshots: done, %d picture(s) skipped\n", Failures);
    return 0;
}
