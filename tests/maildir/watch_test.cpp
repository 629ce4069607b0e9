// A session that stays open learns what changes in new/ and cur/ from the system's change
// notifications: it sees every change even where the folders' times say nothing changed, and
// a burst too big to be reported is caught by a listing.
#include <gtest/gtest.h>

#include "maildir_fixture.h"

namespace {

const char PROFILE[] = "Watch Test";

// A folder's last write time, read or set back (as a restore or a clock step can leave it).
FILETIME FolderTime(const std::string &folder)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void SetFolderTime(const std::string &folder, const FILETIME &time)
{
    HANDLE handle = CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle) << folder;
    SetFileTime(handle, nullptr, nullptr, &time);
    CloseHandle(handle);
}

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
        ClearProfiles();
        SetProfile(PROFILE, box.Path());
        DeleteFileA(IndexFileFor(box.Path()).c_str());
        ASSERT_EQ(SUCCESS_SUCCESS, mapi.Logon(0, const_cast<LPSTR>(PROFILE), nullptr,
                                              MAPI_NEW_SESSION, 0, &session));
    }
    void TearDown() override
    {
        mapi.Logoff(session, 0, 0, 0);
        DeleteFileA(IndexFileFor(box.Path()).c_str());
        ClearProfiles();
    }
    std::vector<std::string> Unread()
    {
        return Walk(mapi, session, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID).ids;
    }

    MapiLibrary mapi;
    TempMaildir box;
    LHANDLE session = 0;
};

TEST_F(WatchTest, ChangesAreSeenWhereTheFolderTimesSayNothing)
{
    std::string read = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "one"), ":2,");
    box.Deliver("1000000002.M2P1.host", MakeMessage("b@x", "two"));
    Sleep(300); // a listing this long after the last change is trusted as it is
    ASSERT_EQ(2u, Unread().size());

    const std::string newFolder = box.Path() + "\\new", curFolder = box.Path() + "\\cur";
    FILETIME newTime = FolderTime(newFolder), curTime = FolderTime(curFolder);
    box.Deliver("1000000003.M3P1.host", MakeMessage("c@x", "three"));
    ASSERT_TRUE(MoveFileA(read.c_str(), (read + "S").c_str())); // read by another client
    SetFolderTime(newFolder, newTime);
    SetFolderTime(curFolder, curTime);
    Sleep(200);
    EXPECT_EQ((std::vector<std::string>{"1000000002.M2P1.host", "1000000003.M3P1.host"}), Unread());

    // Gone from new/ and rewritten in cur/: both seen, with the rewritten envelope read anew.
    std::string moved = box.Path() + "\\cur\\1000000002.M2P1.host:2,";
    ASSERT_TRUE(MoveFileA((newFolder + "\\1000000002.M2P1.host").c_str(), moved.c_str()));
    WriteWholeFile(moved, MakeMessage("b@x", "two, rewritten"));
    SetFolderTime(newFolder, newTime);
    SetFolderTime(curFolder, curTime);
    Sleep(200);
    std::vector<std::string> ids = Unread();
    ASSERT_EQ(2u, ids.size());
    lpMapiMessage message = nullptr;
    ASSERT_EQ(SUCCESS_SUCCESS, mapi.ReadMail(session, 0, const_cast<LPSTR>(ids[0].c_str()),
                                             MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message));
    EXPECT_STREQ("two, rewritten", message->lpszSubject);
    mapi.FreeBuffer(message);
}

TEST_F(WatchTest, BurstBeyondWhatIsReportedIsListed)
{
    ASSERT_TRUE(Unread().empty());
    // Some hundred kilobytes of reports: more than one read of them holds.
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%d.M%dP1.host-with-a-longer-name-%d", 1000000000 + i, i, i);
        std::string path = box.Deliver(name, MakeMessage("a@x", "burst"));
        if (i % 3 == 0)
            DeleteFileA(path.c_str());
        else
            expected.push_back(name);
    }
    Sleep(200);
    EXPECT_EQ(expected, Unread());
}

} // namespace
