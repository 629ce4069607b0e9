// The real Quillbell.exe over Maildir MAPI on a throwaway Maildir: it counts exactly the unread
// messages, follows new deliveries, treats everything as old after Run Mail, and leaves every
// file of the Maildir as it found it.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "build_paths.h"
#include "entry_point.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\E2E";

// The process id in the name keeps the folders of different test processes apart.
std::string TempMaildir()
{
    std::string dir = TempFolder() + "qb-e2e-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    MakeMaildirFolders(dir);
    return dir;
}

void Deliver(const std::string &maildir, const std::string &name, const std::string &folder,
             const std::string &from, const std::string &subject)
{
    DeliverToMaildir(maildir, name, folder + "\\" + name,
                     "From: " + from + "\r\nSubject: " + subject +
                         "\r\nDate: Thu, 28 Mar 1996 10:15:00 +0000\r\n\r\nHello.\r\n");
}

// Maps folder and name to size, for example new/838540000.M1P1.host, so a moved or renamed file
// shows up as a different key and a resized one as a different value.
std::map<std::string, DWORD> ListFiles(const std::string &maildir)
{
    std::map<std::string, DWORD> files;
    for (const char *folder : {"new", "cur", "tmp"}) {
        ForEachEntry(maildir + "\\" + folder, [&](const WIN32_FIND_DATAA &data) {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                files[std::string(folder) + "/" + data.cFileName] = data.nFileSizeLow;
        });
    }
    return files;
}

LONG StoredNumber(const char *name)
{
    return ReadDwordValue(HKEY_CURRENT_USER, SETTINGS, name, -1);
}

void StoreText(const char *path, const char *name, const std::string &text)
{
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}
void StoreNumber(const char *name, DWORD number)
{
    WriteRawValue(HKEY_CURRENT_USER, SETTINGS, name, REG_DWORD, &number, sizeof number);
}

// Posts a command and waits for "NumNew" to reach the expected count.
bool CountBecomes(LONG expected, DWORD timeoutMs = 20000)
{
    // Only waits; the check itself comes from the program's start or a command posted before the
    // call. RunAndCount expects 3, 4 and then 0, each different from the count before, so a stale
    // value cannot pass.
    return PumpUntil([&] { return StoredNumber("NumNew") == expected; }, timeoutMs);
}

class MaildirRun : public ::testing::Test {
protected:
    // Four messages of which three are unread: the two in new, and the one in cur whose name ends
    // in :2, with no flag. The S in :2,S marks the fourth as seen.
    void SetUp() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        maildir = TempMaildir();
        Deliver(maildir, "838540000.M1P1.host", "new", "Grace Hopper <grace@example.org>",
                "Relay 70");
        Deliver(maildir, "838540100.M2P1.host", "new", "\"Turing, Alan\" <alan@example.org>",
                "Lunch");
        Deliver(maildir, "838540200.M3P1.host:2,", "cur", "ada@example.org", "Notes");
        Deliver(maildir, "838540300.M4P1.host:2,S", "cur", "Read Already <r@example.org>", "Old");
        StoreText(PROFILE, "Maildir", maildir);
        // Names the profile whose key, PROFILE, holds the Maildir path.
        StoreText(SETTINGS, "Profile", "E2E");
        StoreNumber("Audio", 0);
        StoreNumber("DisplayEnvelope", 0);
        StoreNumber("MailSystem", 1);
        // A command that ends at once, so Run Mail can start it without leaving a mail program
        // running.
        StoreText(SETTINGS, "MailPath", "cmd.exe /c exit");
    }

    void TearDown() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteTree(maildir);
    }

    // Runs one whole session of the notifier against the Maildir.
    void RunAndCount()
    {
        // Taken before the program starts, so that its first check is covered by the comparison at
        // the end too.
        std::map<std::string, DWORD> before = ListFiles(maildir);
        ChildProcess quillbell;
        ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
        // A fatal failure here returns only from RunAndCount, so the caller still goes on to its
        // own cleanup.
        ASSERT_TRUE(CountBecomes(3))
            << "two in new/ and one in cur/ without S; NumNew is " << StoredNumber("NumNew");
        HWND window = nullptr;
        ASSERT_TRUE(
            PumpUntil([&] { return (window = FindWindowA("Quillbell", nullptr)) != nullptr; }));

        Deliver(maildir, "838540400.M5P1.host", "new", "Someone <s@example.org>", "Just now");
        PostMessageA(window, WM_COMMAND, IDM_CHECKNOW, 0);
        EXPECT_TRUE(CountBecomes(4));

        // Run Mail in a later second than the check that first saw the new message, so its
        // arrival sorts before LastInbox.
        Sleep(1100);
        PostMessageA(window, WM_COMMAND, IDM_RUNMAIL, 0);
        // Only once LastInbox is stored has Run Mail set the time that makes the mail old, so the
        // next check waits for it. The value is 30 bytes long but its text ends at a null after 19
        // characters, so both lengths are tested.
        ASSERT_TRUE(PumpUntil(
            [] {
                DWORD type = 0;
                std::string data;
                return ReadRawValue(HKEY_CURRENT_USER, SETTINGS, "LastInbox", &type, &data) &&
                       data.size() == 30 && strlen(data.c_str()) == 19;
            },
            20000));
        PostMessageA(window, WM_COMMAND, IDM_CHECKNOW, 0);
        EXPECT_TRUE(CountBecomes(0)) << "after Run Mail every tracked message is old";

        std::map<std::string, DWORD> after = ListFiles(maildir);
        // This message arrived after the first listing, so its entry is copied over to leave only
        // changes made by the program.
        before["new/838540400.M5P1.host"] = after["new/838540400.M5P1.host"];
        EXPECT_EQ(before, after) << "checks only peek: nothing is moved, renamed or changed";

        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        EXPECT_EQ(0u, quillbell.Wait(20000));
    }

    std::string maildir;
};

TEST_F(MaildirRun, NamedLibraryCountsExactlyTheUnreadMessages)
{
    // Naming the library's path needs no registration, unlike the run through the system's
    // MAPI32.DLL.
    StoreText(SETTINGS, "MapiDLL", BuildFile("maildir/MDMAPI32.DLL"));
    RunAndCount();
}

TEST_F(MaildirRun, SystemMapiForwardsToTheRegisteredLibrary)
{
    HMODULE library = LoadLibraryA(BuildFile("maildir/MDMAPI32.DLL").c_str());
    ASSERT_NE(nullptr, library);
    auto call = [&](const char *name) {
        DLLSERVERENTRY *entry = EntryPoint<DLLSERVERENTRY>(library, name);
        // A missing export becomes E_FAIL, which fails the S_OK checks instead of calling through
        // null.
        return entry ? entry() : E_FAIL;
    };
    ASSERT_EQ(S_OK, call("DllRegisterServer"));
    // No MapiDLL, and a mail system that selects MAPI32.DLL while starting the mail program
    // as a command line.
    StoreNumber("MailSystem", 2);
    // The program starts and ends inside this call, so the library stays registered for the whole
    // run and is unregistered afterwards.
    RunAndCount();
    EXPECT_EQ(S_OK, call("DllUnregisterServer"));
    FreeLibrary(library);
}

} // namespace
