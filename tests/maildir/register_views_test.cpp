// Both builds registered on a 64-bit Windows, each with regsvr32 of its own kind: the 32-bit
// build in the registry's 32-bit view, the 64-bit build in the 64-bit view, and unregistering
// one leaves the other as it was. Also the key both views share on a Windows that shares it.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <string>

#include "maildir_fixture.h"
#include "registry_helpers.h"

namespace {

const char MAIL_KEY[] = "Software\\Clients\\Mail";
const char CLIENT_KEY[] = "Software\\Clients\\Mail\\Maildir MAPI";
const char STAND_IN[] = "Native Mail Client";
const char STAND_IN_KEY[] = "Software\\Clients\\Mail\\Native Mail Client";
const char STAND_IN_DLL[] = "C:\\windows\\system32\\winemapi.dll";

struct View {
    REGSAM flag;
    const char *name;
};
const View VIEW32 = {KEY_WOW64_32KEY, "32-bit view"};
const View VIEW64 = {KEY_WOW64_64KEY, "64-bit view"};

// regsvr32 of the DLL's own kind: the 32-bit one lies in the WoW64 system folder.
std::string Regsvr32(const View &view)
{
    char folder[MAX_PATH] = "";
    if (view.flag == KEY_WOW64_32KEY)
        GetSystemWow64DirectoryA(folder, sizeof folder);
    else
        GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\regsvr32.exe";
}

long Register(const View &view, const std::string &dll, bool undo = false)
{
    return RunProgram("\"" + Regsvr32(view) + "\" /s " + (undo ? "/u " : "") + "\"" + dll + "\"");
}

// A text value in one view, "<none>" when missing; "<no key>" when the key is missing.
std::string Text(const View &view, const char *key, const char *name)
{
    std::string text;
    switch (ReadViewText(view.flag, key, name, &text)) {
    case ViewRead::NoKey: return "<no key>";
    case ViewRead::NoValue: return "<none>";
    default: return text;
    }
}

void SetText(const View &view, const char *key, const char *name, const char *text)
{
    HKEY handle;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE | view.flag, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                   static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(handle);
}

void DeleteClientKey(const View &view)
{
    HKEY mail;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MAIL_KEY, 0, KEY_ALL_ACCESS | view.flag, &mail) !=
        ERROR_SUCCESS)
        return;
    SHDeleteKeyA(mail, "Maildir MAPI");
    RegCloseKey(mail);
}

bool SamePath(const std::string &a, const std::string &b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Each view as Wine makes a 64-bit prefix: its stand-in client is the default, ours absent.
class RegisterViewsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Register(VIEW32, Mdmapi32Path(), true);
        Register(VIEW64, Mdmapi64Path(), true);
        Reset();
    }
    static void Reset()
    {
        for (const View &view : {VIEW32, VIEW64}) {
            DeleteClientKey(view);
            SetText(view, STAND_IN_KEY, "DLLPath", STAND_IN_DLL);
            SetText(view, MAIL_KEY, nullptr, STAND_IN);
        }
    }
};

TEST_F(RegisterViewsTest, EachBuildInItsOwnViewAndUnregisteringOneLeavesTheOther)
{
    // Registered in either order, then unregistered in either order.
    for (bool thirtyTwoFirst : {true, false}) {
        SCOPED_TRACE(thirtyTwoFirst ? "32-bit build first" : "64-bit build first");
        Reset();
        const View &first = thirtyTwoFirst ? VIEW32 : VIEW64;
        const View &second = thirtyTwoFirst ? VIEW64 : VIEW32;
        auto dll = [](const View &view) {
            return view.flag == KEY_WOW64_32KEY ? Mdmapi32Path() : Mdmapi64Path();
        };
        ASSERT_EQ(0, Register(first, dll(first)));
        ASSERT_EQ(0, Register(second, dll(second)));

        EXPECT_TRUE(SamePath(Mdmapi32Path(), Text(VIEW32, CLIENT_KEY, "DLLPath")));
        EXPECT_EQ("<none>", Text(VIEW32, CLIENT_KEY, "DLLPathEx"));
        EXPECT_TRUE(SamePath(Mdmapi64Path(), Text(VIEW64, CLIENT_KEY, "DLLPathEx")));
        EXPECT_TRUE(SamePath(Mdmapi64Path(), Text(VIEW64, CLIENT_KEY, "DLLPath")));
        EXPECT_EQ("Maildir MAPI", Text(VIEW32, MAIL_KEY, nullptr));
        EXPECT_EQ("Maildir MAPI", Text(VIEW64, MAIL_KEY, nullptr));

        // The first one registered goes first; the other is untouched.
        ASSERT_EQ(0, Register(first, dll(first), true));
        EXPECT_EQ("<no key>", Text(first, CLIENT_KEY, nullptr)) << first.name;
        EXPECT_EQ(STAND_IN, Text(first, MAIL_KEY, nullptr)) << first.name;
        EXPECT_EQ("Maildir MAPI", Text(second, MAIL_KEY, nullptr)) << second.name;
        const char *secondValue = second.flag == KEY_WOW64_32KEY ? "DLLPath" : "DLLPathEx";
        EXPECT_TRUE(SamePath(dll(second), Text(second, CLIENT_KEY, secondValue))) << second.name;

        ASSERT_EQ(0, Register(second, dll(second), true));
        for (const View &view : {VIEW32, VIEW64}) {
            EXPECT_EQ("<no key>", Text(view, CLIENT_KEY, nullptr)) << view.name;
            EXPECT_EQ(STAND_IN, Text(view, MAIL_KEY, nullptr)) << view.name;
        }
    }
}

// A Windows that shares the key between its views: there the 64-bit build finds the 32-bit
// build's registration (its DLLPath and its notes of what it changed) and adds its DLLPathEx
// beside it; each unregistering takes away only its own value, and the last one puts back the
// default that the first one replaced.
TEST_F(RegisterViewsTest, InAKeyBothViewsShareEachBuildKeepsToItsOwnValue)
{
    const char other32[] = "C:\\Program Files (x86)\\Kestrune\\Quillbell\\MDMAPI32.DLL";
    for (bool sixtyFourLast : {false, true}) {
        SCOPED_TRACE(sixtyFourLast ? "the 32-bit build leaves first"
                                   : "the 64-bit build leaves first");
        Reset();
        // The key as the 32-bit build's registration leaves it.
        SetText(VIEW64, CLIENT_KEY, nullptr, "Maildir MAPI");
        SetText(VIEW64, CLIENT_KEY, "DLLPath", other32);
        SetText(VIEW64, CLIENT_KEY, "ReplacedDefault", STAND_IN);
        HKEY client;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, CLIENT_KEY, 0,
                                               KEY_ALL_ACCESS | KEY_WOW64_64KEY, &client));
        DWORD one = 1;
        RegSetValueExA(client, "RegisteredAsDefault", 0, REG_DWORD,
                       reinterpret_cast<const BYTE *>(&one), sizeof one);
        SetText(VIEW64, MAIL_KEY, nullptr, "Maildir MAPI");

        ASSERT_EQ(0, Register(VIEW64, Mdmapi64Path()));
        EXPECT_TRUE(SamePath(Mdmapi64Path(), Text(VIEW64, CLIENT_KEY, "DLLPathEx")));
        EXPECT_EQ(other32, Text(VIEW64, CLIENT_KEY, "DLLPath"));
        EXPECT_EQ("Maildir MAPI", Text(VIEW64, MAIL_KEY, nullptr));

        if (sixtyFourLast) {
            // What the 32-bit build's unregistering takes away: its value alone.
            RegDeleteValueA(client, "DLLPath");
            ASSERT_EQ(0, Register(VIEW64, Mdmapi64Path(), true));
            EXPECT_EQ("<no key>", Text(VIEW64, CLIENT_KEY, nullptr));
            EXPECT_EQ(STAND_IN, Text(VIEW64, MAIL_KEY, nullptr));
        } else {
            ASSERT_EQ(0, Register(VIEW64, Mdmapi64Path(), true));
            EXPECT_EQ("<none>", Text(VIEW64, CLIENT_KEY, "DLLPathEx"));
            EXPECT_EQ(other32, Text(VIEW64, CLIENT_KEY, "DLLPath"));
            EXPECT_EQ(STAND_IN, Text(VIEW64, CLIENT_KEY, "ReplacedDefault"));
            EXPECT_EQ("Maildir MAPI", Text(VIEW64, MAIL_KEY, nullptr));
        }
        RegCloseKey(client);
    }
}

} // namespace
