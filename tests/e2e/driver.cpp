/*
 * Finds windows of other processes and reads back what they show. Searches hand a small struct or
 * vector to an enumeration callback through its LPARAM. The common-control messages used here
 * carry pointers that Windows does not translate between processes, so each reader opens the
 * owning process, allocates one block there, writes a request record into it, sends the message
 * and copies the answer back. The records hold pointers and handles, so both processes must have
 * the same pointer size.
 */
#include "driver.h"

#include <commctrl.h>

#include <memory>

namespace {

// Matches the exact class name and skips hidden icons. Returning TRUE keeps the enumeration going,
// so every visible icon is collected.
BOOL CALLBACK CollectChild(HWND window, LPARAM lParam)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "__winex11_tray_icon") == 0 && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(window);
    return TRUE;
}

// Memory in another process, released with it.
class RemoteBlock {
public:
    // A failed allocation leaves address_ null; callers test the block before they use its memory.
    // The process handle is borrowed and must stay open until the destructor has run, which is why
    // callers declare the ProcessHandle first.
    RemoteBlock(HANDLE process, SIZE_T size)
        : process_(process),
          address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))
    {}
    ~RemoteBlock()
    {
        // MEM_RELEASE frees the whole reservation and requires a size of 0.
        if (address_)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    // A copy would release the same remote memory twice.
    RemoteBlock(const RemoteBlock &) = delete;
    RemoteBlock &operator=(const RemoteBlock &) = delete;
    // The result is an address in the other process: it may be put into a record or a message, but
    // not dereferenced here.
    char *At(SIZE_T offset) const { return static_cast<char *>(address_) + offset; }
    bool Write(SIZE_T offset, const void *data, SIZE_T size) const
    {
        return WriteProcessMemory(process_, At(offset), data, size, nullptr) != 0;
    }
    bool Read(SIZE_T offset, void *data, SIZE_T size) const
    {
        return ReadProcessMemory(process_, At(offset), data, size, nullptr) != 0;
    }
    explicit operator bool() const { return address_ != nullptr; }

private:
    HANDLE process_;
    void *address_;
};

// Opens the process that owns a window, with the rights needed to allocate, read and write its
// memory. The handle is null when the process can't be opened, so callers check it before going
// on.
struct ProcessHandle {
    HANDLE handle;
    explicit ProcessHandle(HWND window)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        handle = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    }
    ~ProcessHandle()
    {
        if (handle)
            CloseHandle(handle);
    }
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
};

// The record takes bytes 0 to 255 and the text bytes 256 to 767, so a block is 256 + 512 = 768
// bytes. A record type larger than 256 bytes would run into the text.
const SIZE_T TEXT_OFFSET = 256; // the text buffer, after the item record
const int TEXT_SIZE = 512;

} // namespace

std::vector<HWND> TrayIconWindows()
{
    std::vector<HWND> icons;
    if (HWND tray = FindWindowA(nullptr, "Wine System Tray"))
        EnumChildWindows(tray, CollectChild, reinterpret_cast<LPARAM>(&icons));
    return icons;
}

// Copies the window's rectangle from the screen rather than from the window, so whatever covers it
// there is counted too. A window without a rectangle or with no area gives an empty set.
std::set<COLORREF> ColoursOnScreen(HWND window)
{
    std::set<COLORREF> colours;
    RECT r;
    if (!GetWindowRect(window, &r))
        return colours;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return colours;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the rows run from top to bottom.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel fills one DWORD and rows have no padding, so the pixels can be walked as
    // one array of width * height.
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        // GDI may batch drawing calls; the copy must be finished before the bits are read
        // directly.
        GdiFlush();
        const DWORD *pixels = static_cast<const DWORD *>(bits);
        for (int i = 0; i < width * height; ++i) {
            DWORD v = pixels[i];
            // A pixel holds red in its high colour byte and COLORREF holds it in the low one:
            // 0x00FF8000 becomes RGB(255, 128, 0), which is 0x000080FF.
            colours.insert(RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff));
        }
        // A bitmap must be out of the device context before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colours;
}

namespace {

struct TooltipSearch {
    DWORD processId;
    std::vector<HWND> found;
};

// Keeps the tooltip windows of the wanted process only, since other programs have tooltips of the
// same class.
BOOL CALLBACK CollectTooltip(HWND window, LPARAM lParam)
{
    auto *search = reinterpret_cast<TooltipSearch *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (pid == search->processId && strcmp(name, TOOLTIPS_CLASSA) == 0)
        search->found.push_back(window);
    return TRUE;
}

} // namespace

// Goes through every tool of every tooltip in the icon's process until one belongs to the icon
// window. An empty result can mean an empty tip, no matching tool or no access to the process.
std::string TrayIconTip(HWND icon)
{
    TooltipSearch search{0, {}};
    GetWindowThreadProcessId(icon, &search.processId);
    EnumWindows(CollectTooltip, reinterpret_cast<LPARAM>(&search));
    ProcessHandle process(icon);
    if (!process.handle)
        return "";
    RemoteBlock block(process.handle, TEXT_OFFSET + TEXT_SIZE);
    if (!block)
        return "";
    for (HWND tooltip : search.found) {
        int tools = static_cast<int>(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < tools; ++i) {
            TOOLINFOA info = {};
            info.cbSize = sizeof info;
            info.lpszText = block.At(TEXT_OFFSET);
            char text[TEXT_SIZE] = "";
            // Empties the remote text first, so that a tool without text does not show the text of
            // the one before it.
            block.Write(TEXT_OFFSET, text, 1);
            block.Write(0, &info, sizeof info);
            if (!SendMessageA(tooltip, TTM_ENUMTOOLSA, i, reinterpret_cast<LPARAM>(block.At(0))))
                continue;
            block.Read(0, &info, sizeof info);
            if (info.hwnd != icon)
                continue;
            block.Read(TEXT_OFFSET, text, sizeof text);
            text[TEXT_SIZE - 1] = '\0';
            return text;
        }
    }
    return "";
}

// Fetches one cell per message, reusing the same remote block. A cell the control does not fill in
// reads as empty text, because the buffer is emptied before each request.
std::vector<ListRow> ReadListView(HWND list, int columns)
{
    std::vector<ListRow> rows;
    ProcessHandle process(list);
    if (!process.handle)
        return rows;
    RemoteBlock block(process.handle, TEXT_OFFSET + TEXT_SIZE);
    if (!block)
        return rows;
    int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        ListRow row;
        for (int column = 0; column < columns; ++column) {
            LVITEMA lvi = {};
            // Image and selection belong to the row, so they are asked for once, with column 0.
            lvi.mask = LVIF_TEXT | (column == 0 ? LVIF_IMAGE | LVIF_STATE : 0);
            lvi.iItem = item;
            lvi.iSubItem = column;
            lvi.stateMask = LVIS_SELECTED;
            lvi.pszText = block.At(TEXT_OFFSET);
            lvi.cchTextMax = TEXT_SIZE;
            char text[TEXT_SIZE] = "";
            block.Write(TEXT_OFFSET, text, 1);
            block.Write(0, &lvi, sizeof lvi);
            SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(block.At(0)));
            block.Read(0, &lvi, sizeof lvi);
            block.Read(TEXT_OFFSET, text, sizeof text);
            text[TEXT_SIZE - 1] = '\0';
            row.texts.push_back(text);
            if (column == 0) {
                row.image = lvi.iImage;
                row.selected = (lvi.state & LVIS_SELECTED) != 0;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> ReadListColumns(HWND list, int columns)
{
    std::vector<std::string> headers;
    ProcessHandle process(list);
    if (!process.handle)
        return headers;
    RemoteBlock block(process.handle, TEXT_OFFSET + TEXT_SIZE);
    if (!block)
        return headers;
    for (int column = 0; column < columns; ++column) {
        LVCOLUMNA lvc = {};
        lvc.mask = LVCF_TEXT;
        lvc.pszText = block.At(TEXT_OFFSET);
        lvc.cchTextMax = TEXT_SIZE;
        char text[TEXT_SIZE] = "";
        block.Write(TEXT_OFFSET, text, 1);
        block.Write(0, &lvc, sizeof lvc);
        // The first refused column ends the list, so the result can be shorter than `columns`.
        if (!SendMessageA(list, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(block.At(0))))
            break;
        block.Read(TEXT_OFFSET, text, sizeof text);
        text[TEXT_SIZE - 1] = '\0';
        headers.push_back(text);
    }
    return headers;
}

namespace {

// The caller supplies the block, so one allocation serves a whole tree. The text is copied out
// before returning, and the next call may overwrite the block.
std::string TreeItemText(HWND tree, const RemoteBlock &block, HTREEITEM item)
{
    TVITEMA tvi = {};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = item;
    tvi.pszText = block.At(TEXT_OFFSET);
    tvi.cchTextMax = TEXT_SIZE;
    char text[TEXT_SIZE] = "";
    block.Write(TEXT_OFFSET, text, 1);
    block.Write(0, &tvi, sizeof tvi);
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(block.At(0)));
    block.Read(TEXT_OFFSET, text, sizeof text);
    text[TEXT_SIZE - 1] = '\0';
    return text;
}

// Walks siblings in the loop and children by recursion, adding a parent before its children: A
// with child A1, then B, gives A, A1, B. A null item ends the walk, which also covers leaves and
// an empty tree.
void CollectTree(HWND tree, const RemoteBlock &block, HTREEITEM item, std::vector<std::string> *out)
{
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                 reinterpret_cast<LPARAM>(item)))) {
        out->push_back(TreeItemText(tree, block, item));
        CollectTree(tree, block,
                    reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                             reinterpret_cast<LPARAM>(item))),
                    out);
    }
}

struct ClassSearch {
    const char *className;
    HWND found;
};

// Returning FALSE stops the enumeration, so the first match is the one kept.
BOOL CALLBACK MatchClass(HWND window, LPARAM lParam)
{
    auto *search = reinterpret_cast<ClassSearch *>(lParam);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, search->className) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::vector<std::string> ReadTreeView(HWND tree)
{
    std::vector<std::string> items;
    ProcessHandle process(tree);
    if (!process.handle)
        return items;
    RemoteBlock block(process.handle, TEXT_OFFSET + TEXT_SIZE);
    if (!block)
        return items;
    CollectTree(tree, block,
                reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)),
                &items);
    return items;
}

std::string SelectedTreeItem(HWND tree)
{
    ProcessHandle process(tree);
    if (!process.handle)
        return "";
    RemoteBlock block(process.handle, TEXT_OFFSET + TEXT_SIZE);
    // The selected item comes back as the message's result, so this request needs no remote
    // memory.
    auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    return block && item ? TreeItemText(tree, block, item) : "";
}

HWND FindDescendant(HWND parent, const char *className)
{
    ClassSearch search{className, nullptr};
    EnumChildWindows(parent, MatchClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

struct CaptionSearch {
    DWORD processId;
    const std::string *caption;
    HWND found;
};

// Both process and caption must match. The caption is read into 256 bytes, so one longer than 255
// characters is compared in its cut form and can't match.
BOOL CALLBACK MatchCaption(HWND window, LPARAM lParam)
{
    auto *search = reinterpret_cast<CaptionSearch *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    if (pid == search->processId && *search->caption == text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND TopLevelWithCaption(DWORD processId, const std::string &caption)
{
    CaptionSearch search{processId, &caption, nullptr};
    EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Gives at most 1023 characters, and an empty text when the control does not exist.
std::string ControlText(HWND dialog, int id)
{
    char text[1024] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}
