#include "notify/envelope_list.h"

#include <cstdlib>
#include <cstring>

#include "platform/gdi_count.h"
#include "platform/process_state.h"
#include "res/resource.h"

namespace {

constexpr int IMAGE_ENVELOPE = 0;
constexpr int IMAGE_ATTACHMENT = 1;

struct Column {
    const char *header;
    int width;
};
const Column Columns[] = {{"From", 300}, {"Subject", 200}, {"Received", 100}};

char *CopyText(const char *text)
{
    size_t size = strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

int RowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

bool HasColumns(HWND list)
{
    auto header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    return header != nullptr && SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) > 0;
}

// The list's pictures, made at the first fill and kept for the process, as the icons are; every
// envelope window's list shares them (LVS_SHAREIMAGELISTS). Under Wine each icon made and
// destroyed again, and each one copied into an image list, leaves memory behind outside the
// heaps, and a window opens for every new mail.
HIMAGELIST EnvelopeImages = nullptr;

HIMAGELIST SharedImages()
{
    if (EnvelopeImages != nullptr)
        return EnvelopeImages;
    int cx = GetSystemMetrics(SM_CXSMICON);
    int cy = GetSystemMetrics(SM_CYSMICON);
    HIMAGELIST images = CreateCountedImageList(cx, cy, ILC_MASK, 2, 1);
    const int icons[] = {IDI_ENVELOPE, IDI_ATTACHMENT}; // images 0 and 1
    for (int id : icons) {
        // The small image of the resource, not the large one scaled down.
        HICON icon = LoadCountedIcon(InstanceHandle, id, cx, cy);
        ImageList_ReplaceIcon(images, -1, icon);
        DestroyCountedIcon(icon);
    }
    EnvelopeImages = images;
    return images;
}

void CreateColumnsAndImages(HWND list)
{
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(SharedImages()));

    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = Columns[i].width;
        column.pszText = const_cast<char *>(Columns[i].header);
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

void AppendRow(HWND list, const InboxEntry &entry)
{
    char *id = CopyText(entry.MessageId);
    if (id == nullptr)
        return;
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = RowCount(list);
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.iImage = entry.AttachmentCount > 0 ? IMAGE_ATTACHMENT : IMAGE_ENVELOPE;
    item.lParam = reinterpret_cast<LPARAM>(id);
    if (SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)) < 0)
        std::free(id);
}

void AnswerText(NMLVDISPINFOA *info)
{
    LVITEMA &item = info->item;
    if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0)
        return;
    item.pszText[0] = '\0';
    const char *id = reinterpret_cast<const char *>(item.lParam);
    InboxEntry *entry = id != nullptr ? FindInboxEntry(InboxList, id) : nullptr;
    if (entry == nullptr)
        return; // read or deleted elsewhere since the fill: the row stays blank
    const char *text = item.iSubItem == 0   ? entry->Author
                       : item.iSubItem == 1 ? entry->Subject
                       : item.iSubItem == 2 ? entry->Received
                                            : "";
    lstrcpynA(item.pszText, text, item.cchTextMax);
}

} // namespace

void FillEnvelopeList(HWND list)
{
    if (!HasColumns(list))
        CreateColumnsAndImages(list);
    else
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0); // each row's copy goes with it

    for (InboxEntry *e = InboxList; e != nullptr; e = e->Next)
        if (e->State == New && e->MessageId != nullptr)
            AppendRow(list, *e);
    for (int i = 0; i < 3; ++i)
        SendMessageA(list, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE);
}

void HandleEnvelopeListNotify(NMHDR *header)
{
    if (header->code == LVN_GETDISPINFOA)
        AnswerText(reinterpret_cast<NMLVDISPINFOA *>(header));
    else if (header->code == LVN_DELETEITEM)
        std::free(reinterpret_cast<char *>(reinterpret_cast<NMLISTVIEW *>(header)->lParam));
}

const char *EnvelopeRowMessageId(HWND list, int row)
{
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<const char *>(item.lParam);
}

InboxEntry *EnvelopeRowEntry(HWND list, int row)
{
    const char *id = EnvelopeRowMessageId(list, row);
    return id != nullptr ? FindInboxEntry(InboxList, id) : nullptr;
}

int FindEnvelopeRow(HWND list, const char *messageId)
{
    for (int row = RowCount(list) - 1; row >= 0; --row) {
        const char *id = EnvelopeRowMessageId(list, row);
        if (id != nullptr && strcmp(id, messageId) == 0)
            return row;
    }
    return -1;
}

int SelectedEnvelopeRow(HWND list)
{
    return static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

void SelectEnvelopeRow(HWND list, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

void RemoveEnvelopeRow(HWND list, int row)
{
    SendMessageA(list, LVM_DELETEITEM, row, 0);
    int count = RowCount(list);
    if (count > 0)
        SelectEnvelopeRow(list, row < count ? row : count - 1);
}
