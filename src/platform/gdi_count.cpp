/*
 * Wraps the making and deleting of GDI objects so that GdiObjectsHeld moves only when the system
 * call succeeds. An object counted here must be released through its matching function, or the
 * count stays too high.
 */
#include "platform/gdi_count.h"

LONG GdiObjectsHeld = 0;

UINT GdiCountMessage()
{
    // Registering the same string gives the same number in every process, which lets another
    // process send this message.
    static const UINT message = RegisterWindowMessageA("Quillbell.GdiObjects");
    return message;
}

HFONT CountFont(HFONT font)
{
    if (font != nullptr)
        ++GdiObjectsHeld;
    return font;
}

void DeleteCountedFont(HFONT font)
{
    if (font != nullptr && DeleteObject(font))
        --GdiObjectsHeld;
}

HIMAGELIST CreateCountedImageList(int cx, int cy, UINT flags, int initial, int grow)
{
    HIMAGELIST images = ImageList_Create(cx, cy, flags, initial, grow);
    if (images != nullptr)
        ++GdiObjectsHeld;
    return images;
}

void DestroyCountedImageList(HIMAGELIST images)
{
    if (images != nullptr && ImageList_Destroy(images))
        --GdiObjectsHeld;
}

HICON LoadCountedIcon(HINSTANCE instance, int id, int cx, int cy)
{
    auto icon =
        static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, cx, cy, 0));
    if (icon != nullptr)
        ++GdiObjectsHeld;
    return icon;
}

void DestroyCountedIcon(HICON icon)
{
    if (icon != nullptr && DestroyIcon(icon))
        --GdiObjectsHeld;
}

void DestroyListImages(HWND list)
{
    // Setting a null list detaches the current one and returns it, so this must run while the list
    // view still exists.
    DestroyCountedImageList(
        reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0)));
}
