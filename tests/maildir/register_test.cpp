// Installing MDMAPI32.DLL as a user does (regsvr32), reaching it through the system's
// MAPI32.DLL, and unregistering it without touching what belongs to others.
#include <gtest/gtest.h>

#include <string>

#include "entry_point.h"
#include "maildir_fixture.h"
#include "registry_helpers.h"

namespace {

const char MAIL_KEY[] = "Software\\Clients\\Mail";
const char CLIENT_KEY[] = "Software\\Clients\\Mail\\Maildir MAPI";
const char PROFILE[] = "mdstore-register";
// Wine's stand-in default client of every prefix.
const char STAND_IN[] = "Native Mail Client";
const char STAND_IN_KEY[] = "Software\\Clients\\Mail\\Native Mail Client";
// The value that names this program's build: the 32-bit one is read by the 32-bit MAPI32.DLL,
// the 64-bit one by the 64-bit MAPI32.DLL (each in its own view of the registry).
const char *const OWN_VALUE = sizeof(void *) == 8 ? "DLLPathEx" : "DLLPath";

std::string TextValue(const char *key, const char *name)
{
    DWORD type = 0;
    std::string data;
    if (!ReadRawValue(HKEY_LOCAL_MACHINE, key, name, &type, &data) || type != REG_SZ)
        return "<none>";
    return std::string(data.c_str());
}

// Keeps whatever default mail client the prefix has and puts it back at the end.
class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hadDefault = ReadRawValue(HKEY_LOCAL_MACHINE, MAIL_KEY, nullptr, &savedType, &saved);
        hadStandIn = KeyExists(HKEY_LOCAL_MACHINE, STAND_IN_KEY);
        DeleteRegTree(HKEY_LOCAL_MACHINE, CLIENT_KEY);
        ClearProfiles();
    }
    void TearDown() override
    {
        RunProgram("regsvr32.exe /s /u \"" + MdmapiPath() + "\"");
        DeleteRegTree(HKEY_LOCAL_MACHINE, CLIENT_KEY);
        SetDefault(nullptr);
        if (hadDefault)
            WriteRawValue(HKEY_LOCAL_MACHINE, MAIL_KEY, nullptr, savedType, saved.data(),
                          static_cast<DWORD>(saved.size()));
        if (!hadStandIn)
            DeleteRegTree(HKEY_LOCAL_MACHINE, STAND_IN_KEY);
        ClearProfiles();
    }
    static void SetDefault(const char *client)
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MAIL_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        if (client == nullptr)
            RegDeleteValueA(key, nullptr);
        else
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(client),
                           static_cast<DWORD>(strlen(client) + 1));
        RegCloseKey(key);
    }

    bool hadDefault = false;
    bool hadStandIn = false;
    DWORD savedType = 0;
    std::string saved;
};

TEST_F(RegisterTest, RegsvrInstallsTheClientAndTheSystemMapiForwardsToIt)
{
    // The prefix as Wine makes it: its stand-in is the default, and it counts as none.
    const char standInDll[] = "C:\\windows\\system32\\winemapi.dll";
    if (!hadStandIn)
        WriteRawValue(HKEY_LOCAL_MACHINE, STAND_IN_KEY, "DLLPath", REG_SZ, standInDll,
                      sizeof standInDll);
    SetDefault(STAND_IN);
    ASSERT_EQ(0, RunProgram("regsvr32.exe /s \"" + MdmapiPath() + "\""));
    EXPECT_EQ("Maildir MAPI", TextValue(MAIL_KEY, nullptr));
    std::string registered = TextValue(CLIENT_KEY, OWN_VALUE);
    EXPECT_EQ(0, lstrcmpiA(MdmapiPath().c_str(), registered.c_str())) << registered;
    // In a view of its own the 64-bit build also takes the value the 32-bit MAPI32.DLL reads,
    // for the 64-bit MAPI32.DLLs that know no other (Wine's).
    registered = TextValue(CLIENT_KEY, "DLLPath");
    EXPECT_EQ(0, lstrcmpiA(MdmapiPath().c_str(), registered.c_str())) << registered;

    TempMaildir box;
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "first"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "read"), ":2,S");
    box.Deliver("1000000003.M3P1.host", MakeMessage("a@x", "second"));
    SetProfile(PROFILE, box.Path());
    {
        MapiLibrary system;
        ASSERT_TRUE(system.Load("MAPI32.DLL"));
        LHANDLE session = 0;
        ASSERT_EQ(SUCCESS_SUCCESS, system.Logon(0, const_cast<LPSTR>(PROFILE), nullptr,
                                                MAPI_LOGON_UI | MAPI_NEW_SESSION, 0, &session));
        char id[MAPI_LONG_MSGID_SIZE] = "";
        ASSERT_EQ(SUCCESS_SUCCESS, system.FindNext(session, 0, nullptr, const_cast<LPSTR>(""),
                                                   MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id));
        EXPECT_STREQ("1000000001.M1P1.host", id);
        char next[MAPI_LONG_MSGID_SIZE] = "";
        ASSERT_EQ(SUCCESS_SUCCESS, system.FindNext(session, 0, nullptr, id,
                                                   MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, next));
        EXPECT_STREQ("1000000003.M3P1.host", next);
        // The envelopes as the notifier reads them, freed through the system library.
        for (const char *message : {id, next}) {
            lpMapiMessage envelope = nullptr;
            ASSERT_EQ(SUCCESS_SUCCESS,
                      system.ReadMail(session, 0, const_cast<LPSTR>(message),
                                      MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &envelope));
            ASSERT_NE(nullptr, envelope);
            EXPECT_STREQ(message == id ? "first" : "second", envelope->lpszSubject);
            EXPECT_EQ(SUCCESS_SUCCESS, system.FreeBuffer(envelope));
        }
        EXPECT_EQ(SUCCESS_SUCCESS, system.Logoff(session, 0, 0, 0));
    }
    DeleteFileA(IndexFileFor(box.Path()).c_str());

    ASSERT_EQ(0, RunProgram("regsvr32.exe /s /u \"" + MdmapiPath() + "\""));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, CLIENT_KEY));
    EXPECT_EQ(STAND_IN, TextValue(MAIL_KEY, nullptr)); // Wine's own is back
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, STAND_IN_KEY));
}

TEST_F(RegisterTest, AnotherDefaultClientStaysTheDefault)
{
    SetDefault("Other Mail");
    MapiLibrary mapi;
    ASSERT_TRUE(mapi.Load(MdmapiPath()));
    auto registerServer = EntryPoint<DLLSERVERENTRY>(mapi.module, "DllRegisterServer");
    auto unregisterServer = EntryPoint<DLLSERVERENTRY>(mapi.module, "DllUnregisterServer");
    ASSERT_NE(nullptr, registerServer);
    ASSERT_NE(nullptr, unregisterServer);

    EXPECT_EQ(S_OK, registerServer());
    EXPECT_EQ("Other Mail", TextValue(MAIL_KEY, nullptr));
    EXPECT_EQ("Maildir MAPI", TextValue(CLIENT_KEY, nullptr));
    EXPECT_NE("<none>", TextValue(CLIENT_KEY, OWN_VALUE));
    EXPECT_EQ(S_OK, registerServer()); // again: no harm
    EXPECT_EQ(S_OK, unregisterServer());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, CLIENT_KEY));
    EXPECT_EQ("Other Mail", TextValue(MAIL_KEY, nullptr));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, MAIL_KEY));

    // Made the default, then another client took over: unregistering leaves that one alone.
    SetDefault(nullptr);
    EXPECT_EQ(S_OK, registerServer());
    EXPECT_EQ("Maildir MAPI", TextValue(MAIL_KEY, nullptr));
    SetDefault("Later Mail");
    EXPECT_EQ(S_OK, unregisterServer());
    EXPECT_EQ("Later Mail", TextValue(MAIL_KEY, nullptr));
    EXPECT_EQ(S_OK, unregisterServer()); // not registered: nothing to do

    // With no default at all, unregistering leaves none.
    SetDefault(nullptr);
    EXPECT_EQ(S_OK, registerServer());
    EXPECT_EQ("Maildir MAPI", TextValue(MAIL_KEY, nullptr));
    EXPECT_EQ(S_OK, unregisterServer());
    EXPECT_EQ("<none>", TextValue(MAIL_KEY, nullptr));
}

} // namespace
