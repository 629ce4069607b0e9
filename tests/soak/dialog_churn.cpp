// Opens and closes one of the notifier's dialogs, from the notifier's own resources (linked in),
// COUNT times with a dialog procedure that does nothing of ours, and prints the private bytes and the
// heaps as it goes: what Wine itself keeps for each window opened and closed, to set beside
// what the soak measures. "list" also gives the envelope list its columns, an image list and
// rows, as the envelope window does; "icons" also fills the image list with two icons loaded
// from the resources for each window (LoadImageA, ImageList_ReplaceIcon, DestroyIcon), "kept"
// with two icons loaded once, "shared" gives every window one image list made once; "texts"
// gives a message window new texts and a place further down each time, as the notifier does.
//   dialog_churn.exe DIALOG_ID COUNT [bare|list|icons|kept|shared|texts]
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory),
                         sizeof memory);
    return memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
}

SIZE_T HeapBusy()
{
    SIZE_T busy = 0;
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD h = 0; h < count && h < 64; ++h) {
        PROCESS_HEAP_ENTRY entry = {};
        HeapLock(heaps[h]);
        while (HeapWalk(heaps[h], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                busy += entry.cbData;
        HeapUnlock(heaps[h]);
    }
    return busy;
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

enum class Images { None, Loaded, Kept, Shared };

// The envelope window's two pictures (IDI_ENVELOPE, IDI_ATTACHMENT).
const int ICON_IDS[] = {107, 109};

HIMAGELIST MakeImages(HMODULE exe, Images how)
{
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    static HICON kept[2];
    HIMAGELIST images = ImageList_Create(cx, cy, ILC_MASK, 2, 1);
    for (int i = 0; i < 2 && how != Images::None; ++i) {
        if (how == Images::Kept || how == Images::Shared) {
            if (kept[i] == nullptr)
                kept[i] = static_cast<HICON>(
                    LoadImageA(exe, MAKEINTRESOURCEA(ICON_IDS[i]), IMAGE_ICON, cx, cy, 0));
            ImageList_ReplaceIcon(images, -1, kept[i]);
            continue;
        }
        auto icon = static_cast<HICON>(
            LoadImageA(exe, MAKEINTRESOURCEA(ICON_IDS[i]), IMAGE_ICON, cx, cy, 0));
        ImageList_ReplaceIcon(images, -1, icon);
        if (icon != nullptr)
            DestroyIcon(icon);
    }
    return images;
}

void FillList(HWND list, HMODULE exe, Images how)
{
    static HIMAGELIST shared;
    HIMAGELIST images;
    if (how == Images::Shared) {
        if (shared == nullptr)
            shared = MakeImages(exe, how);
        images = shared;
        SetWindowLongA(list, GWL_STYLE, GetWindowLongA(list, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    } else {
        images = MakeImages(exe, how);
    }
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    const char *headers[] = {"From", "Subject", "Received"};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.cx = 100;
        column.pszText = const_cast<char *>(headers[i]);
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    for (int row = 0; row < 50; ++row) {
        char text[32];
        snprintf(text, sizeof text, "Seed Sender %d", row);
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = text;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    InitCommonControls();
    HMODULE exe = GetModuleHandleA(nullptr);
    const int id = atoi(argv[1]);
    const int count = atoi(argv[2]);
    const std::string mode = argc >= 4 ? argv[3] : "bare";
    const bool texts = mode == "texts";
    const bool list = mode != "bare" && !texts;
    const Images how = mode == "icons"    ? Images::Loaded
                       : mode == "kept"   ? Images::Kept
                       : mode == "shared" ? Images::Shared
                                          : Images::None;
    const int step = count / 10 > 0 ? count / 10 : 1;
    for (int n = 0; n < count; ++n) {
        HWND dialog = CreateDialogParamA(exe, MAKEINTRESOURCEA(id), nullptr, Quiet, 0);
        if (dialog == nullptr)
            return 4;
        if (list)
            FillList(GetWindow(dialog, GW_CHILD), exe, how); // the first control: the list
        if (texts) {
            char text[64];
            snprintf(text, sizeof text, "soak %d", n);
            for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT))
                SetWindowTextA(child, text);
            int step = GetSystemMetrics(SM_CYCAPTION) * (n % 12);
            SetWindowPos(dialog, HWND_TOPMOST, 256 + step, 192 + step, 0, 0,
                         SWP_NOSIZE | SWP_SHOWWINDOW);
        } else {
            SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        }
        Pump();
        DestroyWindow(dialog);
        Pump();
        if ((n + 1) % step == 0) {
            printf("churn: %6d windows  private %8lu  heap busy %8lu\n", n + 1,
                   static_cast<unsigned long>(PrivateBytes()),
                   static_cast<unsigned long>(HeapBusy()));
            fflush(stdout);
        }
    }
    return 0;
}
