// MDMAPI32.DLL over an Inbox of the size people keep, on a Dovecot of its own whose Maildir was
// written before it started: 50,000 messages, 10,000 of them unread and two more that are
// hostile (70 multiparts one in another beside an attachment; 450 attachments, a structure of
// about 100 KB). Every unread message is listed, the hostile ones with what could be read.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "imap_fixture.h"
#include "maildir_fixture.h"
#include "registry_helpers.h"

namespace {

const char PROFILE[] = "imap-bulk";
const char PROFILE_KEY[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\imap-bulk";
constexpr size_t TOTAL = 50000;
constexpr size_t UNREAD = 10000 + 2;

void SetText(const char *name, const std::string &value)
{
    WriteRawValue(HKEY_CURRENT_USER, PROFILE_KEY, name, REG_SZ, value.c_str(),
                  static_cast<DWORD>(value.size() + 1));
}

std::vector<std::string> WalkAll(const MapiLibrary &mapi, LHANDLE session, FLAGS flags, ULONG *end)
{
    std::vector<std::string> ids;
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    for (size_t guard = 0; guard <= TOTAL; ++guard) {
        char id[MAPI_LONG_MSGID_SIZE] = "";
        *end = mapi.FindNext(session, 0, nullptr, seed, flags, 0, id);
        if (*end != SUCCESS_SUCCESS)
            break;
        ids.push_back(id);
        strcpy(seed, id);
    }
    return ids;
}

class ImapBulk : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Logged off whatever failed: the session's thread must end before the library goes.
        if (session != 0)
            mapi.Logoff(session, 0, 0, 0);
        ClearProfiles();
    }
    MapiLibrary mapi;
    LHANDLE session = 0;
};

TEST_F(ImapBulk, EveryUnreadMessageOfFiftyThousandIsListed)
{
    ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
    ClearProfiles();
    SetText("ImapServer", "localhost:" + std::to_string(ServerPort("imaps")));
    SetText("ImapSecurity", "tls");
    SetText("ImapUser", "alice");
    SetText("CertificateSha256", CertificateSha256Of("good"));
    ASSERT_EQ(mapi.Logon(0, const_cast<LPSTR>(PROFILE), const_cast<LPSTR>("secret"),
                         MAPI_NEW_SESSION, 0, &session),
              SUCCESS_SUCCESS);

    ULONG end = 0;
    std::vector<std::string> unread = WalkAll(mapi, session, MAPI_UNREAD_ONLY, &end);
    EXPECT_EQ(end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    ASSERT_EQ(unread.size(), UNREAD);
    std::vector<std::string> all = WalkAll(mapi, session, 0, &end);
    EXPECT_EQ(end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    EXPECT_EQ(all.size(), TOTAL);

    std::map<std::string, ULONG> hostile; // subject -> attachments
    size_t plain = 0;
    for (const std::string &id : unread) {
        lpMapiMessage message = nullptr;
        ASSERT_EQ(mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()),
                                MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message),
                  SUCCESS_SUCCESS)
            << id;
        ASSERT_NE(message->lpszSubject, nullptr);
        ASSERT_NE(message->lpOriginator, nullptr);
        std::string subject = message->lpszSubject;
        EXPECT_EQ(std::string(message->lpOriginator->lpszName).rfind("Sender ", 0), 0u) << id;
        EXPECT_EQ(strlen(message->lpszDateReceived), 16u) << id;
        if (subject.rfind("Bulk ", 0) == 0)
            ++plain;
        else
            hostile[subject] = message->nFileCount;
        mapi.FreeBuffer(message);
    }
    EXPECT_EQ(plain, UNREAD - 2);
    std::map<std::string, ULONG> expected = {{"Deep structure", 1},
                                             {"Four hundred and fifty files", 450}};
    EXPECT_EQ(hostile, expected);
}

} // namespace
