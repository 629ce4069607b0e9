// A Maildir profile's check costs none of what only IMAP accounts and TLS need: the library
// loads the network, SChannel and the certificate and password functions on their first use,
// so a Maildir user's process never maps them.
#include <gtest/gtest.h>

#include <string>

#include "maildir_fixture.h"

namespace {

const char PROFILE[] = "mdload-test";

// Loaded only by an IMAP logon, a TLS stream or secure sending.
const char *const NETWORK_ONLY[] = {"crypt32.dll", "secur32.dll", "ws2_32.dll"};

std::string LoadedOf(const char *const (&names)[3])
{
    std::string loaded;
    for (const char *name : names)
        if (GetModuleHandleA(name) != nullptr)
            loaded += std::string(loaded.empty() ? "" : ", ") + name;
    return loaded;
}

// The notifier's check: every unread message's envelope, then one message read whole with its
// attachment written out, as a mail program reading it would.
void Check(const MapiLibrary &mapi, size_t unread)
{
    LHANDLE session = 0;
    ASSERT_EQ(SUCCESS_SUCCESS,
              mapi.Logon(0, const_cast<LPSTR>(PROFILE), nullptr, MAPI_NEW_SESSION, 0, &session));
    WalkResult walk = Walk(mapi, session, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID);
    EXPECT_EQ(static_cast<ULONG>(MAPI_E_NO_MESSAGES), walk.end);
    EXPECT_EQ(unread, walk.ids.size());
    for (const std::string &id : walk.ids) {
        lpMapiMessage message = nullptr;
        EXPECT_EQ(SUCCESS_SUCCESS, mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()),
                                                 MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message));
        mapi.FreeBuffer(message);
    }
    if (!walk.ids.empty()) {
        lpMapiMessage message = nullptr;
        EXPECT_EQ(SUCCESS_SUCCESS, mapi.ReadMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()),
                                                 MAPI_PEEK, 0, &message));
        mapi.FreeBuffer(message);
    }
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.Logoff(session, 0, 0, 0));
}

TEST(MaildirLoad, AMaildirProfilesCheckLoadsNothingOnlyImapAndTlsNeed)
{
    ASSERT_EQ("", LoadedOf(NETWORK_ONLY)) << "loaded by the test program itself";
    TempMaildir box;
    box.Deliver("1000000001.M1P1.host",
                MakeMessage("a@example.org", "with an attachment",
                            "--b\r\nContent-Type: text/plain\r\n\r\nHello.\r\n"
                            "--b\r\nContent-Type: application/octet-stream\r\n"
                            "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--b--\r\n",
                            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("b@example.org", "plain"), ":2,");
    box.Deliver("1000000003.M3P1.host", MakeMessage("c@example.org", "read"), ":2,S");
    ClearProfiles();
    SetProfile(PROFILE, box.Path());
    DeleteFileA(IndexFileFor(box.Path()).c_str());
    {
        MapiLibrary mapi;
        ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
        EXPECT_EQ("", LoadedOf(NETWORK_ONLY)) << "loaded with MDMAPI32.DLL";
        Check(mapi, 2); // no index yet: every file is read
        EXPECT_EQ("", LoadedOf(NETWORK_ONLY)) << "loaded by a cold check";
        Check(mapi, 2); // from the index
        EXPECT_EQ("", LoadedOf(NETWORK_ONLY)) << "loaded by a check from the index";
    }
    DeleteFileA(IndexFileFor(box.Path()).c_str());
    ClearProfiles();
}

} // namespace
