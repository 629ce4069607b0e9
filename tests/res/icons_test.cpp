// The icons as the notifier loads them from its own resources: their sizes, the images each
// holds, and that the pictures are the right ones (the letter, and only the letter, differs).
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "res/resource.h"

namespace {

// Where the letter sticks out of the mailbox in each picture, in pixels from the top left (the
// grids in src/res/icons; the 48x48 picture is the 32x32 one with its pixels repeated), a pixel
// of the letter's colour, and a pixel of the red flag.
struct Picture {
    int size;
    RECT letterArea;
    POINT letterFill;
    POINT flagFill;
};
const Picture Pictures[] = {
    {16, {1, 0, 9, 5}, {2, 1}, {12, 1}},   {20, {1, 0, 9, 6}, {2, 1}, {16, 2}},
    {24, {2, 0, 12, 7}, {3, 1}, {19, 2}},  {32, {3, 0, 15, 9}, {5, 1}, {26, 2}},
    {48, {5, 0, 23, 14}, {8, 2}, {39, 3}},
};

const COLORREF Yellow = RGB(255, 255, 0);
const COLORREF Magenta = RGB(255, 0, 255);
const COLORREF White = RGB(255, 255, 255);
const COLORREF Red = RGB(255, 0, 0);

// The bitmaps GetIconInfo makes belong to the caller.
struct IconBitmaps {
    ICONINFO info = {};
    explicit IconBitmaps(HICON icon) { GetIconInfo(icon, &info); }
    ~IconBitmaps()
    {
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    }
    IconBitmaps(const IconBitmaps &) = delete;
    IconBitmaps &operator=(const IconBitmaps &) = delete;
};

// An icon from LoadImageA is the caller's to destroy (LoadIconA's are shared and are not).
struct OwnedIcon {
    HICON icon;
    explicit OwnedIcon(HICON h) : icon(h) {}
    ~OwnedIcon()
    {
        if (icon)
            DestroyIcon(icon);
    }
    OwnedIcon(const OwnedIcon &) = delete;
    OwnedIcon &operator=(const OwnedIcon &) = delete;
};

SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP bm = {};
    GetObjectA(bitmap, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

// The colour and mask pixels of a colour icon, top row first, as 0x00RRGGBB.
struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> colour, mask;
    COLORREF At(POINT p) const
    {
        DWORD v = colour[p.y * width + p.x];
        return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    }
    bool Transparent(POINT p) const { return mask[p.y * width + p.x] != 0; }
};

std::vector<DWORD> ReadBitmap(HBITMAP bitmap, int width, int height)
{
    std::vector<DWORD> out(static_cast<size_t>(width) * height);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    int lines = GetDIBits(dc, bitmap, 0, height, out.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(height, lines);
    for (DWORD &v : out)
        v &= 0xffffff;
    return out;
}

Pixels ReadIcon(HICON icon)
{
    Pixels p;
    IconBitmaps bitmaps(icon);
    if (!bitmaps.info.hbmColor || !bitmaps.info.hbmMask) {
        ADD_FAILURE() << "not a colour icon";
        return p;
    }
    SIZE size = BitmapSize(bitmaps.info.hbmColor);
    p.width = size.cx;
    p.height = size.cy;
    p.colour = ReadBitmap(bitmaps.info.hbmColor, p.width, p.height);
    p.mask = ReadBitmap(bitmaps.info.hbmMask, p.width, p.height);
    return p;
}

HICON Load(const char *name) { return LoadIconA(GetModuleHandleA(nullptr), name); }

// The image of one size, as the shell asks for it (the caller's to destroy).
HICON LoadAt(const char *name, int size)
{
    return static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_ICON, size, size, 0));
}

Pixels ReadIconAt(const char *name, int size)
{
    OwnedIcon icon(LoadAt(name, size));
    if (!icon.icon) {
        ADD_FAILURE() << name << " does not load at " << size;
        return {};
    }
    return ReadIcon(icon.icon);
}

// Pixels (colour or transparency) where two pictures of one size differ.
std::vector<POINT> Differences(const Pixels &a, const Pixels &b)
{
    std::vector<POINT> out;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            size_t i = static_cast<size_t>(y) * a.width + x;
            if (a.colour[i] != b.colour[i] || a.mask[i] != b.mask[i])
                out.push_back({x, y});
        }
    return out;
}

void ExpectOnlyTheLetterDiffers(const char *nameA, const char *nameB)
{
    for (const Picture &pic : Pictures) {
        SCOPED_TRACE(testing::Message() << nameA << " against " << nameB << " at " << pic.size);
        Pixels a = ReadIconAt(nameA, pic.size), b = ReadIconAt(nameB, pic.size);
        ASSERT_EQ(pic.size, a.width);
        ASSERT_EQ(pic.size, b.width);
        std::vector<POINT> differ = Differences(a, b);
        EXPECT_FALSE(differ.empty());
        for (POINT p : differ)
            EXPECT_TRUE(PtInRect(&pic.letterArea, p))
                << "differs outside the letter at " << p.x << "," << p.y;
    }
}

// One entry of an icon group as the resource compiler stores it.
#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

const GroupHeader *IconGroup(const char *name)
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, name, MAKEINTRESOURCEA(14)); // RT_GROUP_ICON
    if (!found)
        return nullptr;
    return static_cast<const GroupHeader *>(LockResource(LoadResource(self, found)));
}

struct ImageKind {
    int width, height, bitCount;
    bool operator==(const ImageKind &o) const
    {
        return width == o.width && height == o.height && bitCount == o.bitCount;
    }
};

std::vector<ImageKind> GroupImages(const char *name)
{
    std::vector<ImageKind> out;
    const GroupHeader *group = IconGroup(name);
    if (!group)
        return out;
    const GroupEntry *e = reinterpret_cast<const GroupEntry *>(group + 1);
    for (int i = 0; i < group->count; ++i)
        out.push_back(
            {e[i].width ? e[i].width : 256, e[i].height ? e[i].height : 256, e[i].bitCount});
    return out;
}

TEST(Icons, EachResourceHoldsItsImages)
{
    // Every icon has the sizes Windows asks for at 100% to 150% and in Explorer, each drawn
    // for its size; the product icon also keeps its monochrome images for old displays.
    struct Case {
        const char *name;
        std::vector<ImageKind> images;
    };
    const Case cases[] = {
        {IDI_PLAIN_NAME,
         {{32, 32, 4},
          {32, 32, 1},
          {32, 16, 1},
          {16, 16, 4},
          {20, 20, 4},
          {24, 24, 4},
          {48, 48, 4}}},
        {IDI_SMALL_NAME, {{32, 32, 4}, {16, 16, 4}, {20, 20, 4}, {24, 24, 4}, {48, 48, 4}}},
        {IDI_ALERT_NAME, {{32, 32, 4}, {16, 16, 4}, {20, 20, 4}, {24, 24, 4}, {48, 48, 4}}},
        {IDI_ALERTREV_NAME, {{32, 32, 4}, {16, 16, 4}, {20, 20, 4}, {24, 24, 4}, {48, 48, 4}}},
        {IDI_UNREAD_NAME, {{32, 32, 4}, {16, 16, 4}, {20, 20, 4}, {24, 24, 4}, {48, 48, 4}}},
        {MAKEINTRESOURCEA(IDI_RULE_BLANK), {{16, 16, 4}, {32, 32, 4}}},
        {MAKEINTRESOURCEA(IDI_RULE_DOT), {{16, 16, 4}, {32, 32, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<UINT_PTR>(c.name))
                                            : std::string(c.name));
        std::vector<ImageKind> images = GroupImages(c.name);
        ASSERT_EQ(c.images.size(), images.size());
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_TRUE(c.images[i] == images[i])
                << "image " << i << ": " << images[i].width << "x" << images[i].height << " "
                << images[i].bitCount << " bits";
    }
}

TEST(Icons, LoadAtTheirSizes)
{
    for (const char *name : {IDI_PLAIN_NAME, IDI_ALERT_NAME, IDI_ALERTREV_NAME, IDI_UNREAD_NAME}) {
        SCOPED_TRACE(name);
        HICON icon = Load(name);
        ASSERT_NE(nullptr, icon);
        IconBitmaps bitmaps(icon);
        ASSERT_NE(nullptr, bitmaps.info.hbmColor);
        SIZE size = BitmapSize(bitmaps.info.hbmColor);
        EXPECT_EQ(32, size.cx);
        EXPECT_EQ(32, size.cy);
    }
    for (const Picture &pic : Pictures) {
        SCOPED_TRACE(pic.size);
        Pixels small = ReadIconAt(IDI_SMALL_NAME, pic.size);
        EXPECT_EQ(pic.size, small.width);
        EXPECT_EQ(pic.size, small.height);
    }
}

TEST(Icons, TheLetterHasTheColourOfEachStateAtEverySize)
{
    struct Case {
        const char *name;
        COLORREF letter;
    };
    const Case cases[] = {
        {IDI_ALERT_NAME, Yellow},
        {IDI_ALERTREV_NAME, Magenta},
        {IDI_UNREAD_NAME, White},
    };
    for (const Picture &pic : Pictures) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << pic.size);
            Pixels p = ReadIconAt(c.name, pic.size);
            ASSERT_EQ(pic.size, p.width);
            EXPECT_FALSE(p.Transparent(pic.letterFill));
            EXPECT_EQ(c.letter, p.At(pic.letterFill));
            EXPECT_EQ(Red, p.At(pic.flagFill));
        }
        SCOPED_TRACE(testing::Message() << "plain at " << pic.size);
        Pixels plain = ReadIconAt(IDI_PLAIN_NAME, pic.size);
        ASSERT_EQ(pic.size, plain.width);
        EXPECT_TRUE(plain.Transparent(pic.letterFill)) << "the plain mailbox is empty";
        EXPECT_EQ(Red, plain.At(pic.flagFill));
    }
}

TEST(Icons, TheLetterStaysLargeAtSixteen)
{
    // The blink flashes the letter: even in the 16-pixel notification area most of it changes.
    Pixels a = ReadIconAt(IDI_ALERT_NAME, 16), b = ReadIconAt(IDI_ALERTREV_NAME, 16);
    ASSERT_EQ(16, a.width);
    ASSERT_EQ(16, b.width);
    EXPECT_GE(Differences(a, b).size(), 12u);
}

// The rule list's marks at the small-icon size: nothing at all, and a grey dot in the middle.
TEST(Icons, RuleMarksAreBlankAndADot)
{
    for (int id : {IDI_RULE_BLANK, IDI_RULE_DOT}) {
        SCOPED_TRACE(id);
        OwnedIcon icon(static_cast<HICON>(
            LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0)));
        ASSERT_NE(nullptr, icon.icon);
        Pixels p = ReadIcon(icon.icon);
        ASSERT_EQ(16, p.width);
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += p.Transparent(POINT{x, y}) ? 0 : 1;
        if (id == IDI_RULE_BLANK) {
            EXPECT_EQ(0, opaque) << "fully transparent";
        } else {
            EXPECT_GT(opaque, 20);
            EXPECT_TRUE(p.Transparent(POINT{0, 0}));
            EXPECT_EQ(RGB(128, 128, 128), p.At(POINT{9, 9})) << "grey";
        }
    }
}

TEST(Icons, OnlyTheLetterChangesBetweenThePictures)
{
    // The blink flashes the letter and nothing else; the other pictures are the same mailbox.
    ExpectOnlyTheLetterDiffers(IDI_ALERT_NAME, IDI_ALERTREV_NAME);
    ExpectOnlyTheLetterDiffers(IDI_ALERT_NAME, IDI_UNREAD_NAME);
    ExpectOnlyTheLetterDiffers(IDI_PLAIN_NAME, IDI_ALERT_NAME);
}

TEST(Icons, SmallIsThePlainMailboxAtEverySize)
{
    for (const Picture &pic : Pictures) {
        SCOPED_TRACE(pic.size);
        Pixels a = ReadIconAt(IDI_SMALL_NAME, pic.size), b = ReadIconAt(IDI_PLAIN_NAME, pic.size);
        ASSERT_EQ(pic.size, a.width);
        ASSERT_EQ(pic.size, b.width);
        EXPECT_TRUE(Differences(a, b).empty());
    }
}

TEST(Icons, PlainHasMonochromeImagesForOldDisplays)
{
    const GroupHeader *group = IconGroup(IDI_PLAIN_NAME);
    ASSERT_NE(nullptr, group);
    HMODULE self = GetModuleHandleA(nullptr);
    const SIZE sizes[] = {{32, 32}, {32, 16}};
    for (SIZE size : sizes) {
        SCOPED_TRACE(testing::Message() << size.cx << "x" << size.cy);
        int id =
            LookupIconIdFromDirectoryEx(reinterpret_cast<BYTE *>(const_cast<GroupHeader *>(group)),
                                        TRUE, size.cx, size.cy, LR_MONOCHROME);
        ASSERT_NE(0, id);
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3)); // RT_ICON
        ASSERT_NE(nullptr, found);
        const BITMAPINFOHEADER *header =
            static_cast<const BITMAPINFOHEADER *>(LockResource(LoadResource(self, found)));
        ASSERT_NE(nullptr, header);
        EXPECT_EQ(1, header->biBitCount);
        EXPECT_EQ(size.cx, header->biWidth);
        EXPECT_EQ(2 * size.cy, header->biHeight); // the picture and its mask
        // It makes a monochrome icon: a mask bitmap twice the height and no colour bitmap.
        OwnedIcon icon(CreateIconFromResourceEx(
            reinterpret_cast<BYTE *>(const_cast<BITMAPINFOHEADER *>(header)),
            SizeofResource(self, found), TRUE, 0x00030000, size.cx, size.cy, LR_MONOCHROME));
        ASSERT_NE(nullptr, icon.icon);
        IconBitmaps bitmaps(icon.icon);
        EXPECT_EQ(nullptr, bitmaps.info.hbmColor);
        SIZE mask = BitmapSize(bitmaps.info.hbmMask);
        EXPECT_EQ(size.cx, mask.cx);
        EXPECT_EQ(2 * size.cy, mask.cy);
    }
}

} // namespace

namespace {

Pixels ReadSmall(int id)
{
    OwnedIcon icon(static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0)));
    EXPECT_NE(nullptr, icon.icon) << id;
    return icon.icon ? ReadIcon(icon.icon) : Pixels{};
}

// The paper clip of 107 in its 16x16 picture (src/res/icons/attachment.txt): columns 9 to 13,
// rows 0 to 8.
const RECT ClipArea = {9, 0, 14, 9};
const COLORREF Navy = RGB(0, 0, 128);

} // namespace

TEST(Icons, EnvelopeListIconsHaveASmallImageAndDifferOnlyByTheClip)
{
    for (int id : {IDI_ENVELOPE, IDI_ATTACHMENT}) {
        SCOPED_TRACE(id);
        std::vector<ImageKind> images = GroupImages(MAKEINTRESOURCEA(id));
        ASSERT_EQ(2u, images.size());
        EXPECT_TRUE((images[0] == ImageKind{16, 16, 4}));
        EXPECT_TRUE((images[1] == ImageKind{32, 32, 4}));
    }
    Pixels envelope = ReadSmall(IDI_ENVELOPE), clip = ReadSmall(IDI_ATTACHMENT);
    ASSERT_EQ(16, envelope.width);
    ASSERT_EQ(16, clip.width);
    EXPECT_TRUE(envelope.Transparent({10, 0})) << "nothing above the closed envelope";
    EXPECT_EQ(RGB(0, 0, 0), envelope.At({0, 3})) << "its outline";
    EXPECT_EQ(White, envelope.At({2, 4}));
    EXPECT_EQ(Navy, clip.At({10, 0}));
    std::vector<POINT> differ = Differences(envelope, clip);
    EXPECT_FALSE(differ.empty());
    for (POINT p : differ)
        EXPECT_TRUE(PtInRect(&ClipArea, p)) << "differs outside the clip at " << p.x << "," << p.y;
}
