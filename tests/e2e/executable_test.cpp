// What ships: Quillbell.exe is a 32-bit GUI program that carries its own resources.
#include <gtest/gtest.h>
#include <windows.h>

#include "build_paths.h"

namespace {

TEST(Executable, IsA32BitGuiProgramWithItsResources)
{
    std::string exe = BuildFile("src/Quillbell.exe");
    // Mapped as data only, so no code of the program runs and the test can read it whatever its
    // own bitness.
    HMODULE image = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, image) << exe;
    // A data-file mapping is tagged in its low bits; the headers start at the aligned base.
    auto base = reinterpret_cast<const BYTE *>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR(3));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // Fatal on a mismatch, because e_lfanew, the offset of the PE headers from the base, means
    // nothing without this signature.
    ASSERT_EQ(IMAGE_DOS_SIGNATURE, dos->e_magic);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt->FileHeader.Machine);
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, nt->OptionalHeader.Subsystem);

    // The lookups take the tagged handle, not base: its low bits tell the resource functions that
    // the image was mapped as data.
    for (const char *icon : {"Quillbell", "SMALL", "ALERTICON", "ALERTREVICON", "UNREADICON"})
        EXPECT_NE(nullptr, FindResourceA(image, icon, RT_GROUP_ICON)) << icon;
    EXPECT_NE(nullptr, FindResourceA(image, MAKEINTRESOURCEA(103), RT_MENU));
    FreeLibrary(image);

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, &block[0]));
    struct {
        const char *item, *value;
    } items[] = {
        {"ProductName", "Quillbell"},
        {"CompanyName", "Kestrune, Inc."},
        {"FileDescription", "Quillbell - Windows 95 MAPI version"},
        {"ProductVersion", "1.0.8"},
    };
    for (const auto &item : items) {
        // Each query names one string, such as \StringFileInfo\040904E4\ProductName for the first
        // item.
        std::string query = std::string("\\StringFileInfo\\040904E4\\") + item.item;
        // VerQueryValueA points this into block instead of allocating, so it needs no freeing but
        // is valid only as long as block.
        char *value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(
            VerQueryValueA(&block[0], query.c_str(), reinterpret_cast<void **>(&value), &length))
            << item.item;
        EXPECT_STREQ(item.value, value);
    }
    char *copyright = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueA(&block[0], "\\StringFileInfo\\040904E4\\LegalCopyright",
                               reinterpret_cast<void **>(&copyright), &length));
    // The length counts the terminating null, so 1 would be an empty string.
    EXPECT_GT(length, 1u);
}

} // namespace
