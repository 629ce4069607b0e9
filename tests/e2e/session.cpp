/*
 * Sets up, drives and clears away what a test of the notifier needs: an emptied Maildir, a
 * registry profile, settings and a child process. SetUp writes all of it before Start launches the
 * program, so mail meant for the first check is delivered before Start. Start fills `window`,
 * which the posted commands go to, and Exit clears it again. Commands are posted and return at
 * once, so tests learn the outcome by polling the registry.
 */
#include "session.h"

#include "build_paths.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "registry_helpers.h"
#include "app/mainwnd.h"
#include "res/resource.h"

const char SESSION_SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char SESSION_PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\Session";

namespace {

std::string Environment(const char *name)
{
    char value[MAX_PATH] = "";
    // A value too long for the buffer makes the call return the size it needs: 300 characters give
    // 301, not below 260, and count as unset.
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? WindowsPath(value) : "";
}

void StoreProfileText(const char *name, const std::string &text)
{
    WriteRawValue(HKEY_CURRENT_USER, SESSION_PROFILE, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}

} // namespace

void EmptyMaildir(const std::string &maildir)
{
    // Folders other than the three, such as .Sent, go whole, and so do loose files like the
    // mail-program.cmd that SetUp writes.
    ForEachEntry(maildir, [&](const WIN32_FIND_DATAA &data) {
        std::string name = data.cFileName;
        std::string path = maildir + "\\" + name;
        if (name == "new" || name == "cur" || name == "tmp") {
            for (const std::string &file : FilesIn(path))
                DeleteFileA((path + "\\" + file).c_str());
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteTree(path);
        } else {
            DeleteFileA(path.c_str());
        }
    });
}

void Session::SetUp()
{
    maildir = Environment("QB_E2E_MAILDIR");
    ASSERT_FALSE(maildir.empty()) << "QB_E2E_MAILDIR names the Maildir of the tests' mail server";
    smtpPort = ReadWholeFile(Environment("QB_E2E_SMTP_DIR") + "\\port");
    while (!smtpPort.empty() && (smtpPort.back() == '\n' || smtpPort.back() == '\r'))
        smtpPort.pop_back();
    ASSERT_FALSE(smtpPort.empty()) << "the loopback mail server is not running";
    EmptyMaildir(maildir);
    // Old keys go before anything is stored, so no value from an earlier run, NumNew included, is
    // taken for a new one.
    DeleteRegTree(HKEY_CURRENT_USER, SESSION_SETTINGS);
    DeleteRegTree(HKEY_CURRENT_USER, SESSION_PROFILE);
    StoreProfileText("Maildir", maildir);
    StoreProfileText("SmtpServer", "127.0.0.1:" + smtpPort);
    StoreProfileText("Address", "you@session.test");
    StoreProfileText("Name", "You");
    StoreText("Profile", "Session");
    StoreText("MapiDLL", BuildFile("maildir/MDMAPI32.DLL"));
    StoreNumber("Audio", 0);
    StoreNumber("DisplayEnvelope", 0);
    // The mail program: a file that is there (the Default Settings page checks), run as a
    // command line that does nothing.
    std::string program = maildir + "\\mail-program.cmd";
    // Written after EmptyMaildir, which would delete it as a loose file.
    WriteWholeFile(program, "@exit\r\n");
    StoreNumber("MailSystem", 1);
    StoreText("MailPath", program);
}

void Session::TearDown()
{
    // Still set only when a test ended without Exit; the program is given time to end before its
    // settings and mail are removed.
    if (window && IsWindow(window)) {
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        quillbell.Wait(20000);
    }
    DeleteRegTree(HKEY_CURRENT_USER, SESSION_PROFILE);
    DeleteRegTree(HKEY_CURRENT_USER, SESSION_SETTINGS);
    EmptyMaildir(maildir);
}

bool Session::Start()
{
    if (!quillbell.Start(BuildFile("src/Quillbell.exe")))
        return false;
    return PumpUntil(
        [&] {
            std::vector<HWND> found = WindowsOfClass(quillbell.info.dwProcessId, "Quillbell");
            window = found.empty() ? nullptr : found[0];
            return window != nullptr;
        },
        20000);
}

DWORD Session::Exit()
{
    Command(IDM_EXIT);
    DWORD code = quillbell.Wait(20000);
    window = nullptr;
    return code;
}

void Session::Deliver(const std::string &name, const std::string &place, const std::string &from,
                      const std::string &subject, const std::string &extraHeaders)
{
    // The "\r\n" before the body makes the blank line that ends the headers, so each line of
    // extraHeaders must bring its own line end.
    DeliverToMaildir(maildir, name, place,
                     "From: " + from + "\r\nTo: you@session.test\r\nSubject: " + subject +
                         "\r\nDate: Thu, 28 Mar 1996 10:15:00 +0000\r\n" + extraHeaders +
                         "\r\nHello.\r\n");
}

void Session::ClickIcon() const
{
    PostMessageA(window, WM_TRAYICON, 1, WM_LBUTTONDOWN);
    PostMessageA(window, WM_TRAYICON, 1, WM_LBUTTONUP);
}

LONG Session::StoredNumber(const char *name) const
{
    DWORD type = 0;
    std::string data;
    // A missing value reads as -12345, so NumNewBecomes(0) waits for a stored 0 instead of passing
    // at once.
    if (!ReadRawValue(HKEY_CURRENT_USER, SESSION_SETTINGS, name, &type, &data) || data.size() != 4)
        return -12345;
    return *reinterpret_cast<const LONG *>(data.data());
}

std::string Session::StoredText(const char *name) const
{
    DWORD type = 0;
    std::string data;
    if (!ReadRawValue(HKEY_CURRENT_USER, SESSION_SETTINGS, name, &type, &data))
        return "";
    // Going through c_str() drops the terminating null that is stored with the text.
    return data.c_str();
}

void Session::StoreText(const char *name, const std::string &text) const
{
    WriteRawValue(HKEY_CURRENT_USER, SESSION_SETTINGS, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}

void Session::StoreNumber(const char *name, DWORD number) const
{
    WriteRawValue(HKEY_CURRENT_USER, SESSION_SETTINGS, name, REG_DWORD, &number, sizeof number);
}

bool Session::NumNewBecomes(LONG expected, DWORD timeoutMs) const
{
    return PumpUntil([&] { return StoredNumber("NumNew") == expected; }, timeoutMs);
}
