// MAPISendMail of the built MDMAPI32.DLL: the compose window driven as a user would, the
// message as a real SMTP server on loopback received it, and the copy in .Sent.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "build_paths.h"
#include "platform/charset_win32.h"
#include "platform/password.h"
#include "res/mdmapi_ids.h"
#include "core/mdcore.h"
#include "entry_point.h"
#include "file_helpers.h"
#include "simple_mapi.h"
#include "msgbox_recorder.h"
#include "registry_helpers.h"

namespace {

// Must match the last part of PROFILE_KEY: MAPILogon is given this name, while the tests write the
// profile's settings under that key.
const char PROFILE[] = "mdsend-test";
const char PROFILE_KEY[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\mdsend-test";
const char SENDER[] = "sender@example.org";

// One message as the server took it. The envelope (from, recipients) is kept apart from the
// message text because the two can differ: a Bcc address is among the recipients but not in data.
struct Received {
    std::string from;
    std::vector<std::string> recipients;
    std::string data;
};

std::string SinkDir()
{
    // Null when the variable is not set, and a std::string cannot be built from null. The empty
    // text returned instead makes SetUp fail with a clear message.
    const char *dir = getenv("QB_SMTP_DIR");
    return dir != nullptr ? WindowsPath(dir) : std::string();
}

// Every message the loopback server took, in order.
std::vector<Received> ReceivedMessages()
{
    std::vector<Received> all;
    std::string spool = SinkDir() + "\\spool";
    for (const std::string &env : FilesIn(spool, "*.env")) {
        Received r;
        std::string text = ReadWholeFile(spool + "\\" + env);
        size_t pos = 0;
        // For "FROM a@x\nRCPT b@x\n" the first pass finds the line end at 8, takes "FROM a@x" and
        // goes on at 9; the second ends at 18, the size, and the loop stops.
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            // A last line without a line end gives npos. substr then takes all that is left, and
            // pos must be set to the size, since npos + 1 would wrap to 0 and read the text again
            // from its start.
            pos = end == std::string::npos ? text.size() : end + 1;
            // A line shorter than five characters compares unequal, so it is passed over like a
            // line of another kind. substr(5) drops the word and its space.
            if (line.compare(0, 5, "FROM ") == 0)
                r.from = line.substr(5);
            else if (line.compare(0, 5, "RCPT ") == 0)
                r.recipients.push_back(line.substr(5));
        }
        // Each envelope file has its message beside it under the same name: taking the four
        // characters of ".env" off "1.env" leaves "1", which gives "1.eml".
        r.data = ReadWholeFile(spool + "\\" + env.substr(0, env.size() - 4) + ".eml");
        all.push_back(r);
    }
    return all;
}

// ReceivedMessages reads whatever lies in the spool, so a test that counts messages anew in a
// later step has to empty it first. The logins file lies outside the spool and is not touched.
void ClearSpool()
{
    std::string spool = SinkDir() + "\\spool";
    for (const std::string &name : FilesIn(spool))
        DeleteFileA((spool + "\\" + name).c_str());
}

// The server leaves each of its port numbers in a file of its own, named by which. Text that is no
// number gives 0, which SetUp takes as a server that is not running.
int SinkPort(const char *which = "port")
{
    return atoi(ReadWholeFile(SinkDir() + "\\" + which).c_str());
}

// A loopback port with nothing listening: bound once by us, then released.
int FreePort()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Zeroed, so sin_port is 0 and the system picks a free port at bind. getsockname then tells
    // which one it was.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    int size = sizeof addr;
    // If either call fails, port stays 0, which the caller checks for. The number comes back in
    // network byte order, hence ntohs.
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    closesocket(s);
    WSACleanup();
    return port;
}

std::string DlgText(HWND dialog, int id)
{
    // Holds 4095 characters and the terminating zero; longer text is cut. It starts empty so that
    // a failed read gives an empty string.
    char text[4096] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// The command is posted, not sent: Press returns at once and the dialog handles the click later
// from its message queue. Two presses in a row are handled in the order they were posted.
void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Looks in the header block alone, so a body line that resembles a header is not taken for one.
// The value comes back undecoded; a test that wants readable text decodes it itself.
std::string Header(const std::string &message, const char *name)
{
    return mdcore::HeaderValue(mdcore::HeaderBlockOf(message), name);
}

// A message with ann@example.org as its one To recipient and nothing else set.
struct MessageToAnn {
    // Fifteen characters and the terminating zero. It is an array and not a literal because
    // lpszAddress is a pointer to writable text.
    char address[16] = "ann@example.org";
    MapiRecipDesc recip = {};
    MapiMessage message = {};

    MessageToAnn()
    {
        recip.ulRecipClass = MAPI_TO;
        recip.lpszAddress = address;
        message.nRecipCount = 1;
        message.lpRecips = &recip;
    }
    // recip and message hold pointers into the object itself. A copy would still point at the
    // members of the object it was made from.
    MessageToAnn(const MessageToAnn &) = delete;
    MessageToAnn &operator=(const MessageToAnn &) = delete;
};

// Each test gets the DLL loaded, an empty Maildir of its own and no profile; it then calls LogOn
// before it uses session. The SMTP server runs outside the test program and serves all tests, so
// what it received is cleared at the start of each.
class SendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here ends SetUp and skips the test, but TearDown still runs, which is
        // why TearDown checks session and library before using them.
        ASSERT_FALSE(SinkDir().empty()) << "QB_SMTP_DIR is not set";
        ASSERT_GT(SinkPort(), 0) << "the SMTP server is not running";
        ClearSpool();
        library = LoadLibraryA(BuildFile("maildir/MDMAPI32.DLL").c_str());
        ASSERT_NE(library, nullptr);
        logon = EntryPoint<MAPILOGON>(library, "MAPILogon");
        logoff = EntryPoint<MAPILOGOFF>(library, "MAPILogoff");
        send = EntryPoint<MAPISENDMAIL>(library, "MAPISendMail");
        ASSERT_TRUE(logon && logoff && send);

        // The process id keeps two runs at the same time out of each other's folder. Ids are used
        // again, so a folder left by an earlier run is deleted first; CreateDirectoryA would fail
        // on it.
        maildir = TempFolder() + "mdsend_test_" + std::to_string(GetCurrentProcessId());
        DeleteTree(maildir);
        ASSERT_TRUE(CreateDirectoryA(maildir.c_str(), nullptr));
        ASSERT_TRUE(MakeMaildirFolders(maildir));
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE_KEY);
    }

    void TearDown() override
    {
        // Before FreeLibrary, as logoff points into the DLL. A session other than 0 can only come
        // from a logon, so the pointer is set here.
        if (session != 0)
            logoff(session, 0, 0, 0);
        if (library != nullptr)
            FreeLibrary(library);
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE_KEY);
        DeleteTree(maildir);
    }

    void SetProfileText(const char *name, const std::string &value)
    {
        // The size of a REG_SZ value counts the terminating zero: "alice" is written as 6 bytes.
        ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, PROFILE_KEY, name, REG_SZ, value.c_str(),
                                  static_cast<DWORD>(value.size() + 1)));
    }

    // A fresh profile with the Maildir, the sender (none for null), and the SMTP server
    // (none for an empty text), and a session on it.
    void LogOn(const std::string &smtpServer, const char *sender = SENDER)
    {
        // Tests that loop over cases call LogOn again and again. The old session is ended first
        // and session set to 0, so that a failed logon does not leave TearDown an ended session to
        // log off.
        if (session != 0)
            logoff(session, 0, 0, 0);
        session = 0;
        // Takes away every value of the case before, such as its SmtpServer or AllowPlainPassword.
        // A test that needs further values therefore writes them after LogOn, not before.
        DeleteRegTree(HKEY_CURRENT_USER, PROFILE_KEY);
        SetProfileText("Maildir", maildir);
        if (sender != nullptr)
            SetProfileText("Address", sender);
        SetProfileText("Name", "Sam Sender");
        if (!smtpServer.empty())
            SetProfileText("SmtpServer", smtpServer);
        ASSERT_EQ(logon(0, const_cast<char *>(PROFILE), nullptr, 0, 0, &session), SUCCESS_SUCCESS);
    }

    std::string SinkServer() { return "127.0.0.1:" + std::to_string(SinkPort()); }

    // Quillbell's Send Mail: only an empty subject and note text, with the dialog.
    ULONG SendLikeQuillbell()
    {
        char empty[1] = "";
        // No recipients: that is accepted here because the user fills them in in the window. The
        // same message without MAPI_DIALOG would be refused with MAPI_E_INVALID_RECIPS.
        MapiMessage message = {};
        message.lpszSubject = empty;
        message.lpszNoteText = empty;
        return send(session, 0, &message, MAPI_DIALOG, 0);
    }

    std::string Folder(const char *sub) { return maildir + "\\" + sub; }

    HMODULE library = nullptr;
    MAPILOGON *logon = nullptr;
    MAPILOGOFF *logoff = nullptr;
    MAPISENDMAIL *send = nullptr;
    LHANDLE session = 0;
    std::string maildir;
};

TEST_F(SendTest, DialogSendGoesOutOverSmtpAndIsFiledInSent)
{
    LogOn(SinkServer());
    // Windows-1252, the ANSI code page of the test prefix.
    const std::string subject = "Gr\xfc\xdf"
                                "e aus K\xf6ln";
    // Short ASCII lines, sent as they are: a lone "." would end the DATA early unless stuffed.
    const std::string body = "Hello,\r\n.\r\n.hidden line\r\n..two dots\r\nBye";
    MessageBoxRecorder recorder;
    // The "unset" texts show whether the callback ran: the fields are expected to be empty, so
    // variables that started empty would pass even if no window had opened.
    std::string prefilledTo = "unset", prefilledSubject = "unset", notice = "unset";
    bool sendEnabled = false;
    // The callback runs while the send call below is still in progress and writes to these locals
    // by reference. The checks wait until that call has returned.
    recorder.OnDialog([&](HWND dialog) {
        prefilledTo = DlgText(dialog, IDC_COMPOSE_TO);
        prefilledSubject = DlgText(dialog, IDC_COMPOSE_SUBJECT);
        notice = DlgText(dialog, IDC_COMPOSE_NOTICE);
        sendEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_COMPOSE_SEND)) != FALSE;
        SetDlgItemTextA(dialog, IDC_COMPOSE_TO, "Ann Example <ann@example.org>, bob@example.org");
        // The comma inside the quotes belongs to the name. If it split the entry, the envelope
        // below would not come out as exactly three recipients.
        SetDlgItemTextA(dialog, IDC_COMPOSE_CC, "\"Doe, Carl\" <carl@example.org>");
        SetDlgItemTextA(dialog, IDC_COMPOSE_SUBJECT, subject.c_str());
        SetDlgItemTextA(dialog, IDC_COMPOSE_TEXT, body.c_str());
        Press(dialog, IDC_COMPOSE_SEND);
    });
    EXPECT_EQ(SendLikeQuillbell(), SUCCESS_SUCCESS);
    EXPECT_EQ(prefilledTo, "");
    EXPECT_EQ(prefilledSubject, "");
    EXPECT_EQ(notice, "");
    EXPECT_TRUE(sendEnabled);
    EXPECT_TRUE(recorder.boxes.empty());

    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    const Received &r = got[0];
    EXPECT_EQ(r.from, SENDER);
    // The envelope carries bare addresses without names, those of To first and then those of Cc.
    EXPECT_EQ(r.recipients,
              (std::vector<std::string>{"ann@example.org", "bob@example.org", "carl@example.org"}));

    const mdcore::TextConverter &conv = mdcore::Win32Converter();
    mdcore::Mailbox from = mdcore::ParseMailbox(Header(r.data, "From"), conv);
    EXPECT_EQ(from.name, "Sam Sender");
    EXPECT_EQ(from.address, SENDER);
    std::string to = Header(r.data, "To");
    EXPECT_NE(to.find("ann@example.org"), std::string::npos) << to;
    EXPECT_NE(to.find("bob@example.org"), std::string::npos) << to;
    EXPECT_NE(Header(r.data, "Cc").find("carl@example.org"), std::string::npos);
    EXPECT_FALSE(Header(r.data, "Date").empty());
    EXPECT_FALSE(Header(r.data, "Message-ID").empty());
    // The subject travels as an encoded word, in ASCII, and reads back as typed.
    std::string rawSubject = Header(r.data, "Subject");
    // The unsigned type matters: where char is signed, a byte such as 0xFC is negative and would
    // pass as less than 0x80.
    for (unsigned char ch : rawSubject)
        EXPECT_LT(ch, 0x80) << rawSubject;
    EXPECT_NE(rawSubject.find("=?"), std::string::npos) << rawSubject;
    EXPECT_EQ(mdcore::DecodeHeaderText(rawSubject, conv), subject);
    // Starting the search at the empty line pins the text to the very start of the body. In SMTP
    // the line "." travels as ".." and "..two dots" as "...two dots"; the server takes the extra
    // dot off, so the text must read as it was typed.
    EXPECT_NE(r.data.find("\r\n\r\nHello,\r\n.\r\n.hidden line\r\n..two dots\r\nBye"),
              std::string::npos)
        << r.data;

    // The copy in .Sent: delivered through tmp/ into cur/, seen, the very message sent.
    std::vector<std::string> sent = FilesIn(Folder(".Sent\\cur"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(sent[0].size() - 4), ":2,S"); // Wine's file names take ':'
    mdcore::UniqueName unique = mdcore::SplitUniqueName(sent[0]);
    EXPECT_TRUE(unique.hasTime);
    EXPECT_TRUE(mdcore::HasFlag(unique, 'S'));
    EXPECT_EQ(ReadWholeFile(Folder(".Sent\\cur\\") + sent[0]), r.data);
    // An empty tmp/ shows that the file was moved into cur/ and not left behind as a second copy.
    EXPECT_TRUE(FilesIn(Folder(".Sent\\tmp")).empty());
    EXPECT_TRUE(FilesIn(Folder(".Sent\\new")).empty());
    EXPECT_TRUE(FilesIn(Folder("new")).empty()); // nothing lands in the inbox
}

TEST_F(SendTest, DialogIsPrefilledFromTheMessageAndCancelSendsNothing)
{
    LogOn(SinkServer());
    char subject[] = "Re: plans";
    // A bare line feed, which a Windows edit control does not show as a line break. The window is
    // expected to hold "\r\n" in its place.
    char note[] = "first line\nsecond line";
    // The "SMTP:" before the address is the address type that Simple MAPI callers may give. It
    // must not show in the To field.
    char annName[] = "Ann Example", annAddress[] = "SMTP:ann@example.org";
    char bobAddress[] = "bob@example.org";
    char carlName[] = "carl@example.org";
    MapiRecipDesc recips[3] = {};
    recips[0].ulRecipClass = MAPI_TO;
    recips[0].lpszName = annName;
    recips[0].lpszAddress = annAddress;
    recips[1].ulRecipClass = MAPI_TO;
    recips[1].lpszAddress = bobAddress;
    recips[2].ulRecipClass = MAPI_CC;
    recips[2].lpszName = carlName; // a name that is an address, as some callers give
    std::string path = maildir + "\\report.txt";
    ASSERT_TRUE(WriteWholeFile(path, ""));
    MapiFileDesc file = {};
    // In Simple MAPI, -1 means that the attachment has no place of its own in the note text.
    file.nPosition = static_cast<ULONG>(-1);
    // The struct takes a pointer to writable characters, so c_str() does not fit. path has to stay
    // alive and unchanged until send returns.
    file.lpszPathName = &path[0];
    MapiMessage message = {};
    message.lpszSubject = subject;
    message.lpszNoteText = note;
    message.nRecipCount = 3;
    message.lpRecips = recips;
    message.nFileCount = 1;
    message.lpFiles = &file;

    MessageBoxRecorder recorder;
    std::string to, cc, subjectShown, text, notice;
    recorder.OnDialog([&](HWND dialog) {
        notice = DlgText(dialog, IDC_COMPOSE_NOTICE);
        to = DlgText(dialog, IDC_COMPOSE_TO);
        cc = DlgText(dialog, IDC_COMPOSE_CC);
        subjectShown = DlgText(dialog, IDC_COMPOSE_SUBJECT);
        text = DlgText(dialog, IDC_COMPOSE_TEXT);
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(send(session, 0, &message, MAPI_DIALOG, 0), MAPI_USER_ABORT);
    EXPECT_EQ(to, "Ann Example <ann@example.org>; bob@example.org");
    EXPECT_EQ(cc, "carl@example.org");
    EXPECT_EQ(subjectShown, "Re: plans");
    EXPECT_EQ(text, "first line\r\nsecond line");
    // No lpszFileName was given, so the name shown is the last part of the path.
    EXPECT_EQ(notice, "Attached: report.txt");
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(ReceivedMessages().empty());
    EXPECT_TRUE(FilesIn(Folder(".Sent\\cur")).empty());
}

TEST_F(SendTest, WithoutUsableSmtpServerSendIsDisabledAndTheWindowSaysWhy)
{
    struct Case {
        const char *server;
        const char *notice;
    } cases[] = {
        {"", "Sending is not available: this profile names no mail server (SmtpServer)."},
        {"mail.example.org:99999",
         "Sending is not available: the mail server \"mail.example.org:99999\" (SmtpServer) is "
         "not a valid host[:port]."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        LogOn(c.server);
        MessageBoxRecorder recorder;
        // Starts true, the opposite of what is expected, so the check fails if the window never
        // opened.
        bool sendEnabled = true;
        std::string notice;
        recorder.OnDialog([&](HWND dialog) {
            sendEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_COMPOSE_SEND)) != FALSE;
            notice = DlgText(dialog, IDC_COMPOSE_NOTICE);
            SetDlgItemTextA(dialog, IDC_COMPOSE_TO, "ann@example.org");
            Press(dialog, IDC_COMPOSE_SEND); // a stray command must not send either
            // Handled after the stray send command. Had that one sent the message, the call would
            // not return MAPI_USER_ABORT.
            Press(dialog, IDCANCEL);
        });
        EXPECT_EQ(SendLikeQuillbell(), MAPI_USER_ABORT);
        EXPECT_FALSE(sendEnabled);
        EXPECT_EQ(notice, c.notice);
        EXPECT_TRUE(recorder.boxes.empty());

        // Without the window there is nobody to tell: the call fails.
        MessageToAnn ann;
        EXPECT_EQ(send(session, 0, &ann.message, 0, 0), MAPI_E_FAILURE);
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_TRUE(ReceivedMessages().empty());
    }
}

// A send that fails in the window: told in a box owned by the window, returned, and the
// message kept in .Drafts so that the user's text is not lost.
TEST_F(SendTest, FailedSendIsToldReturnedAndTheTextIsKept)
{
    // Nothing listens on this port, so the connection is refused without relying on any outside
    // host.
    int downPort = FreePort();
    ASSERT_GT(downPort, 0);
    const std::string down = "127.0.0.1:" + std::to_string(downPort);
    const std::string up = SinkServer();
    const std::string kept = "\r\n\r\nIt was kept in the folder .Drafts of your Maildir.";
    struct Case {
        const char *what;
        std::string server;
        const char *sender;
        const char *to;
        ULONG expected;
        std::string text;
    } cases[] = {
        {"server down", down, SENDER, "ann@example.org", MAPI_E_NETWORK_FAILURE,
         "The message was not sent. The mail server " + down + " could not be reached." + kept},
        {"sender refused", up, "refused-sender@example.org", "ann@example.org", MAPI_E_FAILURE,
         "The message was not sent. The mail server " + up +
             " refused the sender:\r\n550 5.7.1 Sender not allowed" + kept},
        {"recipient refused", up, SENDER, "ann@example.org; refused@example.org",
         MAPI_E_UNKNOWN_RECIPIENT,
         "The message was not sent. The mail server " + up +
             " refused the recipient refused@example.org:\r\n550 5.1.1 No such user here" + kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case files a draft of its own. Without this the second case would find two and fail
        // the count of one below.
        DeleteTree(Folder(".Drafts"));
        LogOn(c.server, c.sender);
        MessageBoxRecorder recorder;
        recorder.OnDialog([&](HWND dialog) {
            SetDlgItemTextA(dialog, IDC_COMPOSE_TO, c.to);
            SetDlgItemTextA(dialog, IDC_COMPOSE_SUBJECT, "Unsent");
            SetDlgItemTextA(dialog, IDC_COMPOSE_TEXT, "Keep me.");
            Press(dialog, IDC_COMPOSE_SEND);
        });
        EXPECT_EQ(SendLikeQuillbell(), c.expected);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].caption, "Maildir MAPI");
        EXPECT_EQ(recorder.boxes[0].text, c.text);
        EXPECT_EQ(recorder.boxes[0].icon, static_cast<UINT>(MB_ICONHAND));
        EXPECT_NE(recorder.boxes[0].owner, nullptr); // the compose window
        EXPECT_TRUE(ReceivedMessages().empty());
        EXPECT_TRUE(FilesIn(Folder(".Sent\\cur")).empty());
        std::vector<std::string> drafts = FilesIn(Folder(".Drafts\\cur"));
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_TRUE(mdcore::HasFlag(mdcore::SplitUniqueName(drafts[0]), 'D'));
        std::string draft = ReadWholeFile(Folder(".Drafts\\cur\\") + drafts[0]);
        EXPECT_EQ(Header(draft, "Subject"), "Unsent");
        EXPECT_NE(draft.find("Keep me."), std::string::npos);
    }
}

// A server that asks for the password on a connection that is not encrypted gets it only when
// the profile says so in a value of its own; else the window says why and keeps the draft.
TEST_F(SendTest, APasswordGoesOverAPlainConnectionOnlyWhenTheProfileAllowsIt)
{
    const std::string logins = SinkDir() + "\\logins";
    const std::string kept = "\r\n\r\nIt was kept in the folder .Drafts of your Maildir.";
    struct Case {
        const char *what;
        // Tells a value that is absent from one that is there and 0. Both must keep the password
        // back.
        bool setAllow;
        DWORD allow;
        bool sent;
    } cases[] = {
        {"not allowed", false, 0, false},
        {"AllowPlainPassword 0", true, 0, false},
        {"AllowPlainPassword 1", true, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearSpool();
        // ClearSpool does not reach this file, and a login left by an earlier run would spoil both
        // checks of its content.
        DeleteFileA(logins.c_str());
        DeleteTree(Folder(".Drafts"));
        LogOn("127.0.0.1:" + std::to_string(SinkPort("plain_auth_port")));
        // Written after LogOn, which deletes the profile's key. The test so relies on the open
        // session using values that were set after its logon.
        SetProfileText("SmtpUser", "alice");
        ASSERT_TRUE(StoreImapPassword(PROFILE_KEY, "pa\"ss\\word"));
        if (c.setAllow) {
            ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, PROFILE_KEY, "AllowPlainPassword",
                                      REG_DWORD, &c.allow, sizeof c.allow));
        }
        MessageBoxRecorder recorder;
        recorder.OnDialog([&](HWND dialog) {
            SetDlgItemTextA(dialog, IDC_COMPOSE_TO, "ann@example.org");
            SetDlgItemTextA(dialog, IDC_COMPOSE_SUBJECT, "Over plain TCP");
            SetDlgItemTextA(dialog, IDC_COMPOSE_TEXT, "Keep me.");
            Press(dialog, IDC_COMPOSE_SEND);
        });
        ULONG rc = SendLikeQuillbell();
        if (c.sent) {
            EXPECT_EQ(rc, SUCCESS_SUCCESS);
            EXPECT_TRUE(recorder.boxes.empty());
            EXPECT_EQ(ReceivedMessages().size(), 1u);
            // The whole file is compared, so exactly one login was made, by the PLAIN method and
            // as alice.
            EXPECT_EQ(ReadWholeFile(logins), "PLAIN alice\n");
            continue;
        }
        EXPECT_EQ(rc, static_cast<ULONG>(MAPI_E_FAILURE));
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text,
                  "The message was not sent. The mail server asks for the password over a "
                  "connection that is not encrypted (SmtpSecurity none); the password is not "
                  "sent that way. Set SmtpSecurity to starttls or tls, or set the profile's "
                  "AllowPlainPassword to 1 for a server on this computer or on a network you "
                  "trust." +
                      kept);
        EXPECT_TRUE(ReceivedMessages().empty());
        EXPECT_EQ(ReadWholeFile(logins), "") << "no login was even tried";
        ASSERT_EQ(FilesIn(Folder(".Drafts\\cur")).size(), 1u);
    }
    ForgetImapPassword(PROFILE_KEY);
}

TEST_F(SendTest, BadAddressInTheWindowIsToldAndNothingIsSent)
{
    LogOn(SinkServer());
    MessageBoxRecorder recorder;
    recorder.OnDialog([&](HWND dialog) {
        // The first address is good, but the one after the comma is not. The good one must not be
        // sent to on its own.
        SetDlgItemTextA(dialog, IDC_COMPOSE_TO, "ann@example.org, not an address");
        Press(dialog, IDC_COMPOSE_SEND);
        // Handled inside the box's loop; the window ends once the box is answered.
        Press(dialog, IDCANCEL);
    });
    // The box about the address leaves the window open, so it is the cancel posted second that
    // ends it and decides the result.
    EXPECT_EQ(SendLikeQuillbell(), MAPI_USER_ABORT);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "\"not an address\" is not a valid mail address.");
    EXPECT_EQ(recorder.boxes[0].caption, "Maildir MAPI");
    EXPECT_TRUE(ReceivedMessages().empty());
}

// Without MAPI_DIALOG: the same submission without a window, and the input checks.
TEST_F(SendTest, WithoutDialogRecipientsDecide)
{
    LogOn(SinkServer());
    MessageBoxRecorder recorder;
    char subject[] = "Report";
    char note[] = "Line one\r\n.\r\nLine three";
    char good[] = "SMTP:ann@example.org";
    // Put into an SMTP command as it stands, this text would close the address at ">" and add a
    // second RCPT command for another recipient.
    char injected[] = "ann@example.org>\r\nRCPT TO:<evil@example.org";
    char refused[] = "refused@example.org";
    char bcc[] = "hidden@example.org";
    MapiRecipDesc recip[2] = {};
    MapiMessage message = {};
    message.lpszSubject = subject;
    message.lpszNoteText = note;
    message.lpRecips = recip;

    struct Case {
        const char *what;
        char *first;
        ULONG secondClass; // 0: no second recipient
        ULONG expected;
        size_t received;
    } cases[] = {
        {"no recipients", nullptr, 0, MAPI_E_INVALID_RECIPS, 0},
        {"CR/LF in an address", injected, 0, MAPI_E_UNKNOWN_RECIPIENT, 0},
        {"refused by the server", refused, 0, MAPI_E_UNKNOWN_RECIPIENT, 0},
        {"one To and a Bcc", good, MAPI_BCC, SUCCESS_SUCCESS, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearSpool();
        // recip is shared by the cases and keeps old values; the count alone says how many entries
        // are valid. In the first case it stays 0 although lpRecips is not null.
        message.nRecipCount = 0;
        if (c.first != nullptr) {
            recip[0].ulRecipClass = MAPI_TO;
            recip[0].lpszAddress = c.first;
            message.nRecipCount = 1;
        }
        if (c.secondClass != 0) {
            recip[1].ulRecipClass = c.secondClass;
            recip[1].lpszAddress = bcc;
            message.nRecipCount = 2;
        }
        EXPECT_EQ(send(session, 0, &message, 0, 0), c.expected);
        // The spool is cleared at the start of a pass and not at its end, so the message of the
        // last case is still there for the checks after the loop.
        EXPECT_EQ(ReceivedMessages().size(), c.received);
    }
    EXPECT_TRUE(recorder.boxes.empty());

    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].recipients,
              (std::vector<std::string>{"ann@example.org", "hidden@example.org"}));
    EXPECT_EQ(got[0].data.find("hidden@example.org"), std::string::npos); // Bcc stays blind
    EXPECT_NE(got[0].data.find("\r\n\r\nLine one\r\n.\r\nLine three"), std::string::npos);
    std::vector<std::string> sent = FilesIn(Folder(".Sent\\cur"));
    // One file after four cases: the three that failed left no copy in .Sent.
    ASSERT_EQ(sent.size(), 1u);
    // The sender's own copy keeps the blind copy; otherwise it is the very message sent.
    std::string copy = ReadWholeFile(Folder(".Sent\\cur\\") + sent[0]);
    EXPECT_EQ(mdcore::HeaderValue(mdcore::HeaderBlockOf(copy), "Bcc"), "hidden@example.org")
        << copy;
    size_t bccLine = copy.find("Bcc: hidden@example.org\r\n");
    ASSERT_NE(bccLine, std::string::npos);
    // erase returns the copy without its Bcc line. What is left must equal the received data byte
    // for byte, so that line is the one difference between them.
    EXPECT_EQ(copy.erase(bccLine, strlen("Bcc: hidden@example.org\r\n")), got[0].data);

    // Caller's text cannot add a header line either.
    ClearSpool();
    char injectedSubject[] = "Hi\r\nBcc: evil@example.org";
    message.lpszSubject = injectedSubject;
    // Drops the Bcc recipient. recip[0] still holds the good address from the last case.
    message.nRecipCount = 1;
    EXPECT_EQ(send(session, 0, &message, 0, 0), SUCCESS_SUCCESS);
    got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].recipients, std::vector<std::string>{"ann@example.org"});
    // Starts true, so the check below passes only if HeaderValue itself reports that there is no
    // such header.
    bool found = true;
    mdcore::HeaderValue(mdcore::HeaderBlockOf(got[0].data), "Bcc", &found);
    EXPECT_FALSE(found) << got[0].data;

    // A handle that no logon gave out. It must be refused, not treated like session 0, which opens
    // the default profile.
    EXPECT_EQ(send(session + 1000, 0, &message, 0, 0), MAPI_E_INVALID_SESSION);
}

TEST_F(SendTest, WithoutAddressInTheProfileTheSenderIsTheWindowsUser)
{
    LogOn(SinkServer(), nullptr);
    MessageToAnn ann;
    ASSERT_EQ(send(session, 0, &ann.message, 0, 0), SUCCESS_SUCCESS);
    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    char user[257] = "";
    DWORD size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    // Compares one character more than the name, the "@". For a user "ann" the first four
    // characters must be "ann@", so "anna@host" would not pass.
    EXPECT_EQ(got[0].from.compare(0, strlen(user) + 1, std::string(user) + "@"), 0) << got[0].from;
    EXPECT_TRUE(mdcore::IsSafeAddress(got[0].from)) << got[0].from;
    // The address in the From header has to be the one given in the envelope.
    EXPECT_EQ(mdcore::ParseMailbox(Header(got[0].data, "From"), mdcore::Win32Converter()).address,
              got[0].from);
}

TEST_F(SendTest, AnOldServerWithoutEhloIsGreetedWithHelo)
{
    LogOn("127.0.0.1:" + std::to_string(SinkPort("helo_port")));
    MessageToAnn ann;
    EXPECT_EQ(send(session, 0, &ann.message, 0, 0), SUCCESS_SUCCESS);
    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].recipients, std::vector<std::string>{"ann@example.org"});
}

// Simple MAPI lets a caller send without logging on: the call opens the default profile
// for itself.
TEST_F(SendTest, WithoutSessionTheDefaultProfileSends)
{
    // Called for the profile it writes. The session it opens is not the one used below, as send is
    // given 0.
    LogOn(SinkServer());
    const char settingsKey[] = "Software\\Kestrune\\Maildir MAPI";
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, settingsKey, "DefaultProfile", REG_SZ, PROFILE,
                              sizeof PROFILE));
    MessageToAnn ann;
    EXPECT_EQ(send(0, 0, &ann.message, 0, 0), SUCCESS_SUCCESS);
    // TearDown deletes the profile's own key, but DefaultProfile lies in the key above it and has
    // to be removed here. This comes before the checks on the result, so that a failing one does
    // not leave it in the registry.
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "DefaultProfile");
        RegCloseKey(key);
    }
    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, SENDER);
    EXPECT_EQ(FilesIn(Folder(".Sent\\cur")).size(), 1u);
}

TEST_F(SendTest, AttachmentsTravelWithTheMessage)
{
    LogOn(SinkServer());
    std::string path = maildir + "\\figures.csv";
    const std::string content = "a,b\r\n1,2\r\n";
    ASSERT_TRUE(WriteWholeFile(path, content));
    char shownName[] = "Q3 figures.csv";
    MapiFileDesc file = {};
    file.nPosition = static_cast<ULONG>(-1);
    file.lpszPathName = &path[0];
    // A name given here is used in the message instead of the last part of the path, figures.csv.
    file.lpszFileName = shownName;
    MessageToAnn ann;
    ann.message.nFileCount = 1;
    ann.message.lpFiles = &file;
    ASSERT_EQ(send(session, 0, &ann.message, 0, 0), SUCCESS_SUCCESS);
    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    mdcore::ParsedMessage parsed = mdcore::ParseMessage(got[0].data, mdcore::Win32Converter());
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments[0].fileName, "Q3 figures.csv");
    EXPECT_EQ(parsed.attachments[0].data, content);

    ClearSpool();
    std::string missing = maildir + "\\missing.csv";
    // ann.message still points to this same descriptor, so changing the path is enough for the
    // second send.
    file.lpszPathName = &missing[0];
    EXPECT_EQ(send(session, 0, &ann.message, 0, 0), MAPI_E_ATTACHMENT_NOT_FOUND);
    // A missing attachment fails the call before anything goes out; the message is not sent
    // without it.
    EXPECT_TRUE(ReceivedMessages().empty());
}

// A good send whose copy cannot be filed (a .Sent that is a file, not a folder) is still a
// good send: one message out, success returned, and a word that the copy is missing.
TEST_F(SendTest, SentButNotFiledIsToldAndStillSucceeds)
{
    LogOn(SinkServer());
    // A file by this name stands in the way of the folder, so .Sent\cur cannot be created and
    // filing fails after the server has taken the message.
    ASSERT_TRUE(WriteWholeFile(Folder(".Sent"), "not a folder"));
    MessageBoxRecorder recorder;
    recorder.OnDialog([&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_COMPOSE_TO, "ann@example.org");
        SetDlgItemTextA(dialog, IDC_COMPOSE_SUBJECT, "Sent, not filed");
        SetDlgItemTextA(dialog, IDC_COMPOSE_TEXT, "Out once.");
        Press(dialog, IDC_COMPOSE_SEND);
    });
    EXPECT_EQ(SendLikeQuillbell(), SUCCESS_SUCCESS);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "The message was sent, but no copy could be filed in the folder .Sent.");
    EXPECT_EQ(recorder.boxes[0].caption, "Maildir MAPI");
    // A warning and not the MB_ICONHAND of a failed send, since the message did go out.
    EXPECT_EQ(recorder.boxes[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    std::vector<Received> got = ReceivedMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Header(got[0].data, "Subject"), "Sent, not filed");
    // The file in the way is left as it was, not replaced by a folder.
    EXPECT_EQ(ReadWholeFile(Folder(".Sent")), "not a folder");
    EXPECT_TRUE(FilesIn(Folder(".Drafts\\cur")).empty()) << "a sent message is no draft";
}

} // namespace
