// The real Quillbell.exe over Maildir MAPI shows the envelopes of new mail; Hide keeps a message
// out of the count, and Delete in the window moves its file into the Maildir's .Trash.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "build_paths.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
// The last part of this path is the profile name; it must equal the Profile value that SetUp
// stores under SETTINGS.
const char PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\E2E Envelope";
const char ENVELOPE_CAPTION[] = "New Message Envelope Information";

void StoreText(const char *path, const char *name, const std::string &text)
{
    // The stored size of a REG_SZ value includes the terminating zero, hence the + 1.
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}
void StoreNumber(const char *path, const char *name, DWORD number)
{
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_DWORD, &number, sizeof number);
}

// Reads the count the running program keeps in the registry. A missing value or one that is not 4
// bytes gives -1, which no wait in the test accepts, so polling simply goes on until the program
// has stored its count.
LONG StoredNumNew()
{
    DWORD type = 0;
    std::string data;
    if (!ReadRawValue(HKEY_CURRENT_USER, SETTINGS, "NumNew", &type, &data) || data.size() != 4)
        return -1;
    return *reinterpret_cast<const LONG *>(data.data());
}

// A cell of a list view in another process: the item and its text buffer live in that process.
std::string RemoteCell(HWND list, int row, int column)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(list, &processId);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr)
        return "<no access>";
    const int textSize = 256;
    // One block holds the LVITEMA record with the text buffer right behind it, so pszText has to
    // be the remote address, not a local one.
    auto *remote = static_cast<char *>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMA) + textSize, MEM_COMMIT, PAGE_READWRITE));
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = textSize;
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    // The row travels in wParam; the record supplies the column and the buffer.
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote));
    char text[textSize] = "";
    ReadProcessMemory(process, remote + sizeof(LVITEMA), text, textSize, nullptr);
    text[textSize - 1] = '\0';
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return text;
}

std::vector<std::string> RemoteAuthors(HWND list)
{
    std::vector<std::string> authors;
    int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        authors.push_back(RemoteCell(list, row, 0));
    return authors;
}

// Gives each test a Maildir with three new messages and the registry settings that point the
// program at it. SetUp has to be complete before the program is started, and TearDown removes both
// the keys and the folder.
class EnvelopeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an interrupted run may have left, so that an old NumNew can't satisfy the
        // first wait.
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        // The process id keeps the folders of simultaneous runs apart.
        maildir = TempFolder() + "qb-e2e-envelope-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(maildir.c_str(), nullptr);
        MakeMaildirFolders(maildir);
        Deliver("838540000.M1P1.host", "Grace Hopper <grace@example.org>", "Relay 70");
        Deliver("838540100.M2P1.host", "Alan Turing <alan@example.org>", "Lunch");
        Deliver("838540200.M3P1.host", "Ada Lovelace <ada@example.org>", "Notes");
        StoreText(PROFILE, "Maildir", maildir);
        StoreText(SETTINGS, "Profile", "E2E Envelope");
        StoreText(SETTINGS, "MapiDLL", BuildFile("maildir/MDMAPI32.DLL"));
        StoreNumber(SETTINGS, "Audio", 0);
        StoreNumber(SETTINGS, "DisplayEnvelope", 1);
        StoreNumber(SETTINGS, "MailSystem", 1);
        StoreText(SETTINGS, "MailPath", "cmd.exe /c exit");
    }
    void TearDown() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE);
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteTree(maildir);
    }
    void Deliver(const std::string &name, const std::string &from, const std::string &subject)
    {
        // The file goes into new, where a Maildir holds mail not yet seen. The empty line ends the
        // headers.
        DeliverToMaildir(maildir, name, "new\\" + name,
                         "From: " + from + "\r\nSubject: " + subject +
                             "\r\nDate: Thu, 28 Mar 1996 10:15:00 +0000\r\n\r\nHello.\r\n");
    }
    // The one envelope window of the process, once it is shown.
    HWND WaitForEnvelopeWindow(DWORD processId)
    {
        HWND found = nullptr;
        // The window belongs to another process and appears in its own time, so it is polled for
        // up to 20 seconds. On a timeout the result is null, which callers must check.
        PumpUntil(
            [&] {
                for (const FoundWindow &w : DialogsOf(processId))
                    if (w.caption == ENVELOPE_CAPTION && IsWindowVisible(w.window))
                        found = w.window;
                return found != nullptr;
            },
            20000);
        return found;
    }
    // Counts by caption alone, so a hidden second window would be counted too.
    int EnvelopeWindows(DWORD processId)
    {
        int n = 0;
        for (const FoundWindow &w : DialogsOf(processId))
            n += w.caption == ENVELOPE_CAPTION;
        return n;
    }

    std::string maildir;
};

// Follows the stored count through one run: 3 messages delivered, 2 after Ada's is hidden, 1 after
// Alan's is deleted. Each step waits for the effect of the one before it, because the program
// works in a separate process.
TEST_F(EnvelopeRun, HideKeepsAMessageOutAndDeleteMovesItsFileIntoTheTrash)
{
    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
    DWORD pid = quillbell.info.dwProcessId;
    ASSERT_TRUE(PumpUntil([] { return StoredNumNew() == 3; }, 20000)) << StoredNumNew();
    HWND main = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (main = FindWindowA("Quillbell", nullptr)) != nullptr; }));

    HWND window = WaitForEnvelopeWindow(pid);
    ASSERT_NE(window, nullptr) << "the first check shows the envelopes";
    EXPECT_EQ(EnvelopeWindows(pid), 1);
    HWND list = GetDlgItem(window, IDC_ENVELOPE_LIST);
    // The rows are expected in the reverse of the delivery order: Grace was delivered first and is
    // listed last.
    EXPECT_EQ(RemoteAuthors(list),
              (std::vector<std::string>{"Ada Lovelace", "Alan Turing", "Grace Hopper"}));
    EXPECT_EQ(RemoteCell(list, 0, 1), "Notes");
    EXPECT_EQ(RemoteCell(list, 0, 2).size(), 16u) << RemoteCell(list, 0, 2);

    // Hide the first row (selected), then Close; the next check counts two.
    SendMessageA(window, WM_COMMAND, IDC_ENVELOPE_HIDE, 0);
    // SendMessage returns once the window has handled the command, so the list can be read without
    // waiting.
    EXPECT_EQ(RemoteAuthors(list), (std::vector<std::string>{"Alan Turing", "Grace Hopper"}));
    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    // The old window must be gone before Envelope Information is asked for, or the search by
    // caption could find it again.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 20000));
    PostMessageA(main, WM_COMMAND, IDM_CHECKNOW, 0);
    EXPECT_TRUE(PumpUntil([] { return StoredNumNew() == 2; }, 20000)) << StoredNumNew();

    // Envelope Information lists the two; Delete asks, and OK moves Alan's message.
    PostMessageA(main, WM_COMMAND, IDM_ENVELOPEINFO, 0);
    window = WaitForEnvelopeWindow(pid);
    ASSERT_NE(window, nullptr);
    // This is a new window with a new list; the earlier list handle died with the first one.
    list = GetDlgItem(window, IDC_ENVELOPE_LIST);
    ASSERT_EQ(RemoteAuthors(list), (std::vector<std::string>{"Alan Turing", "Grace Hopper"}));
    // Posted, not sent: Delete asks a question first, and a sent message could hold the test up
    // until that question is answered.
    PostMessageA(window, WM_COMMAND, IDC_ENVELOPE_DELETE, 0);
    FoundWindow question;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The caption alone is not enough; a dialog counts as the question only once it has a
            // text.
            for (const FoundWindow &w : DialogsOf(pid))
                if (w.caption == "Quillbell" && !w.text.empty())
                    question = w;
            return question.window != nullptr;
        },
        20000));
    EXPECT_EQ(question.text, "Delete selected message from Alan Turing ?");
    PostMessageA(question.window, WM_COMMAND, IDOK, 0);

    // The message keeps its file name and changes only its folder.
    std::string trashed = maildir + "\\.Trash\\new\\838540100.M2P1.host";
    EXPECT_TRUE(PumpUntil([&] { return FileExists(trashed); }, 20000)) << trashed;
    EXPECT_FALSE(FileExists(maildir + "\\new\\838540100.M2P1.host"));
    // The row may leave the list later than the file moves, so the list is polled as well.
    EXPECT_TRUE(
        PumpUntil([&] { return RemoteAuthors(list) == std::vector<std::string>{"Grace Hopper"}; }));

    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    PostMessageA(main, WM_COMMAND, IDM_CHECKNOW, 0);
    // Only Grace's message still counts: 3 - 1 hidden - 1 deleted = 1. Ada's staying out also
    // shows that hiding outlasts the window it was done in.
    EXPECT_TRUE(PumpUntil([] { return StoredNumNew() == 1; }, 20000)) << StoredNumNew();
    EXPECT_TRUE(FileExists(maildir + "\\new\\838540000.M1P1.host"));
    EXPECT_TRUE(FileExists(maildir + "\\new\\838540200.M3P1.host")) << "hidden, not deleted";

    PostMessageA(main, WM_COMMAND, IDM_EXIT, 0);
    // The program must end by itself within 20 seconds, with exit code 0.
    EXPECT_EQ(0u, quillbell.Wait(20000));
}

} // namespace
