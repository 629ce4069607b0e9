// The real Quillbell.exe over an IMAP profile on the real Dovecot, through TLS: it counts
// exactly the unseen messages, finds a delivery at the next check, and leaves every flag on
// the server as it was; over a profile that joins that account and a Maildir, it counts the
// mail of both; started while its server cannot be reached, it runs on without a box, says so in
// its tip, and counts the mail once the server is there.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "build_paths.h"
#include "driver.h"
#include "file_helpers.h"
#include "imap_fixture.h"
#include "maildir_fixture.h"
#include "msgbox_recorder.h"
#include "platform/password.h"
#include "process_helpers.h"
#include "registry_helpers.h"
#include "relay.h"
#include "res/resource.h"

namespace {

const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\E2E-IMAP";

void StoreText(const char *path, const char *name, const std::string &text)
{
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}

void StoreNumber(const char *name, DWORD number)
{
    WriteRawValue(HKEY_CURRENT_USER, SETTINGS, name, REG_DWORD, &number, sizeof number);
}

LONG StoredNumber(const char *name)
{
    DWORD type = 0;
    std::string data;
    if (!ReadRawValue(HKEY_CURRENT_USER, SETTINGS, name, &type, &data) || data.size() != 4)
        return -1;
    return *reinterpret_cast<const LONG *>(data.data());
}

bool CountBecomes(LONG expected)
{
    return PumpUntil([&] { return StoredNumber("NumNew") == expected; }, 20000);
}

// The server tells the session's IDLE within about half a second; a check before that answers
// from what the session holds, so Check Now is asked until the count follows.
bool CheckUntilCountIs(HWND window, LONG expected)
{
    for (int i = 0; i < 20; ++i) {
        PostMessageA(window, WM_COMMAND, IDM_CHECKNOW, 0);
        if (PumpUntil([&] { return StoredNumber("NumNew") == expected; }, 1000))
            return true;
    }
    return false;
}

// The build's library, the MAPI mail system, and nothing that sounds, shows or runs a window.
void StoreQuietSettings()
{
    StoreText(SETTINGS, "MapiDLL", BuildFile("maildir/MDMAPI32.DLL"));
    StoreNumber("Audio", 0);
    StoreNumber("DisplayEnvelope", 0);
    StoreNumber("MailSystem", 1);
    StoreText(SETTINGS, "MailPath", "cmd.exe /c exit");
}

// Every message of alice's INBOX by its delivered name, with its flags.
std::map<std::string, std::string> Flags(const std::vector<std::string> &names)
{
    std::map<std::string, std::string> flags;
    for (const std::string &name : names)
        flags[name] = AliceFlags("", name) + (FindAliceMessage("", name).empty() ? "(gone)" : "");
    return flags;
}

std::string Message(const std::string &from, const std::string &subject)
{
    return "From: " + from + "\r\nSubject: " + subject +
           "\r\nDate: Mon, 21 Dec 2026 10:15:00 +0000\r\n\r\nHello.\r\n";
}

TEST(ImapRun, QuillbellCountsExactlyTheUnseenMessages)
{
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
    DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
    ClearAlice();
    std::vector<std::string> names = {"1766310000.M1P1.e2e", "1766310001.M1P1.e2e",
                                      "1766310002.M1P1.e2e", "1766310003.M1P1.e2e"};
    DeliverToAlice(names[0], Message("Grace Hopper <grace@example.org>", "Relay 70"));
    DeliverToAlice(names[1], Message("\"Turing, Alan\" <alan@example.org>", "Lunch"));
    DeliverToAlice(names[2], Message("ada@example.org", "Notes"));
    std::string read = DeliverToAlice(names[3], Message("Read Already <r@example.org>", "Old"));
    ASSERT_TRUE(MoveFileA(read.c_str(), (AliceFolder("") + "\\cur\\" + names[3] + ":2,S").c_str()));

    StoreText(PROFILE, "ImapServer", "localhost:" + std::to_string(ServerPort("imaps")));
    StoreText(PROFILE, "ImapUser", "alice");
    StoreText(PROFILE, "CertificateSha256", CertificateSha256Of("good"));
    // Quillbell logs on without a password: the remembered one is used.
    ASSERT_TRUE(StoreImapPassword(PROFILE, "secret"));
    StoreText(SETTINGS, "Profile", "E2E-IMAP");
    StoreQuietSettings();

    std::map<std::string, std::string> before = Flags(names);
    {
        ChildProcess quillbell;
        ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
        EXPECT_TRUE(CountBecomes(3)) << "NumNew is " << StoredNumber("NumNew");
        HWND window = nullptr;
        ASSERT_TRUE(
            PumpUntil([&] { return (window = FindWindowA("Quillbell", nullptr)) != nullptr; }));

        names.push_back("1766310004.M1P1.e2e");
        DeliverToAlice(names.back(), Message("Someone <s@example.org>", "Just now"));
        before[names.back()] = "";
        EXPECT_TRUE(CheckUntilCountIs(window, 4)) << "NumNew is " << StoredNumber("NumNew");

        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        EXPECT_EQ(0u, quillbell.Wait(20000));
    }
    EXPECT_EQ(before, Flags(names)) << "checks only peek: every flag stays as it was";

    DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
}

TEST(ImapRun, QuillbellCountsTheMailOfBothMailboxesOfAJoinedProfile)
{
    const char JOINED[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\E2E-Joined";
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
    ClearProfiles();
    ClearAlice();
    TempMaildir box;
    DeliverToAlice("1766310100.M1P1.e2e", Message("Grace Hopper <grace@example.org>", "Relay 70"));
    DeliverToAlice("1766310101.M1P1.e2e", Message("ada@example.org", "Notes"));
    box.Deliver("1766310102.M1P1.e2e", Message("Local <l@example.org>", "Fetched"));

    StoreText(PROFILE, "ImapServer", "localhost:" + std::to_string(ServerPort("imaps")));
    StoreText(PROFILE, "ImapUser", "alice");
    StoreText(PROFILE, "CertificateSha256", CertificateSha256Of("good"));
    ASSERT_TRUE(StoreImapPassword(PROFILE, "secret"));
    SetProfile("E2E-Maildir", box.Path());
    const char list[] = "E2E-IMAP\0E2E-Maildir\0";
    WriteRawValue(HKEY_CURRENT_USER, JOINED, "Mailboxes", REG_MULTI_SZ, list, sizeof list);
    StoreText(SETTINGS, "Profile", "E2E-Joined");
    StoreQuietSettings();
    {
        ChildProcess quillbell;
        ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
        EXPECT_TRUE(CountBecomes(3)) << "NumNew is " << StoredNumber("NumNew");
        HWND window = nullptr;
        ASSERT_TRUE(
            PumpUntil([&] { return (window = FindWindowA("Quillbell", nullptr)) != nullptr; }));
        // One more in each: both are counted at a check.
        DeliverToAlice("1766310103.M1P1.e2e", Message("Someone <s@example.org>", "Just now"));
        box.Deliver("1766310104.M1P1.e2e", Message("Local <l@example.org>", "Fetched again"));
        EXPECT_TRUE(CheckUntilCountIs(window, 5)) << "NumNew is " << StoredNumber("NumNew");
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        EXPECT_EQ(0u, quillbell.Wait(20000));
    }
    ClearProfiles();
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
}

// Started from the Startup folder before the network is up: the logon with the remembered
// password goes on, the tip tells that the mail cannot be reached, and the check that the
// minute brings after the server came up counts the mail and takes the note away.
TEST(ImapRun, QuillbellStartedBeforeItsServerCanBeReachedCountsTheMailOnceItIs)
{
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
    DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
    ClearAlice();
    DeliverToAlice("1766310200.M1P1.e2e", Message("Grace Hopper <grace@example.org>", "Relay 70"));
    Relay dovecot(ServerPort("imaps"));
    const unsigned short port = Relay::FreePort();
    ASSERT_NE(port, 0);

    StoreText(PROFILE, "ImapServer", "localhost:" + std::to_string(port));
    StoreText(PROFILE, "ImapUser", "alice");
    StoreText(PROFILE, "CertificateSha256", CertificateSha256Of("good"));
    ASSERT_TRUE(StoreImapPassword(PROFILE, "secret"));
    StoreText(SETTINGS, "Profile", "E2E-IMAP");
    StoreQuietSettings();
    StoreNumber("CheckMinutes", 1);
    StoreNumber("ShowUnread", 1);

    std::vector<HWND> iconsBefore = TrayIconWindows();
    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
    auto exitCode = [&] {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(quillbell.info.hProcess, &code);
        return code;
    };
    std::vector<FoundWindow> boxes;
    auto noBox = [&] {
        if (boxes.empty())
            boxes = DialogsOf(quillbell.info.dwProcessId);
        return boxes.empty();
    };
    HWND icon = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (HWND window : TrayIconWindows())
                if (std::find(iconsBefore.begin(), iconsBefore.end(), window) == iconsBefore.end())
                    icon = window;
            return icon != nullptr || !noBox() || exitCode() != STILL_ACTIVE;
        },
        20000));
    ASSERT_TRUE(icon != nullptr) << "no icon; exit code " << exitCode() << ", "
                                 << (boxes.empty() ? std::string("no box")
                                                   : boxes[0].caption + ": " + boxes[0].text);
    const std::string unreachable = "No new mail, No unread - mail not reachable";
    EXPECT_TRUE(PumpUntil([&] { return TrayIconTip(icon) == unreachable || !noBox(); }, 10000))
        << "the tip: " << TrayIconTip(icon);
    EXPECT_TRUE(noBox()) << boxes[0].caption << ": " << boxes[0].text;

    // The network comes up a few seconds later; the next check is due a minute after the
    // start, and nothing but that minute makes it.
    PumpUntil([&] { return !noBox(); }, 3000);
    ASSERT_TRUE(dovecot.Start(port));
    const std::string counted = "1 new, 1 unread";
    EXPECT_TRUE(PumpUntil([&] { return TrayIconTip(icon) == counted || !noBox(); }, 90000))
        << "the tip: " << TrayIconTip(icon);
    EXPECT_TRUE(noBox()) << boxes[0].caption << ": " << boxes[0].text;
    EXPECT_EQ(1, StoredNumber("NumNew"));
    EXPECT_EQ(STILL_ACTIVE, exitCode());

    HWND window = FindWindowA("Quillbell", nullptr);
    ASSERT_TRUE(window != nullptr);
    PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(0u, quillbell.Wait(20000));
    DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
}

} // namespace
