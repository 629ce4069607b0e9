// The notification windows of the real Quillbell.exe as a user meets them: the envelope window
// with the rows of the new mail (accented names, the paper clip of an attachment), its Help
// and its Run Mail; custom notifications that open message windows, cascading, and Notify
// Again that opens them once more.
#include "session.h"

#include <commctrl.h>

#include <algorithm>

#include "driver.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

const char ENVELOPE_CAPTION[] = "New Message Envelope Information";
const char MESSAGE_CAPTION[] = "Quillbell Notification";

const char AttachmentHeaders[] =
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
// A text part and a PNG part named as an attachment; the second is what should give the message
// the paper clip icon.
const char AttachmentBody[] = "--b\r\nContent-Type: text/plain\r\n\r\nSee the log.\r\n--b\r\n"
                              "Content-Type: image/png; name=\"moth.png\"\r\n"
                              "Content-Disposition: attachment; filename=\"moth.png\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n";

// DialogsOf also returns hidden dialogs, so visibility is checked here; the caption must match
// exactly.
std::vector<HWND> VisibleWithCaption(DWORD processId, const char *caption)
{
    std::vector<HWND> found;
    for (const FoundWindow &w : DialogsOf(processId))
        if (w.caption == caption && IsWindowVisible(w.window))
            found.push_back(w.window);
    return found;
}

// Writes one rule under a numbered key, for example Custom Notifications\1 below SESSION_SETTINGS.
// Beep and media are off and MessageFlag is 1, so a matching rule shows itself only by its message
// window.
void StoreRule(int key, DWORD authorCond, const char *author, DWORD subjectCond,
               const char *subject, const char *message)
{
    std::string path =
        std::string(SESSION_SETTINGS) + "\\Custom Notifications\\" + std::to_string(key);
    auto number = [&](const char *name, DWORD value) {
        WriteRawValue(HKEY_CURRENT_USER, path.c_str(), name, REG_DWORD, &value, sizeof value);
    };
    auto text = [&](const char *name, const std::string &value) {
        WriteRawValue(HKEY_CURRENT_USER, path.c_str(), name, REG_SZ, value.c_str(),
                      static_cast<DWORD>(value.size() + 1));
    };
    number("AuthorCond", authorCond);
    text("Author", author);
    number("SubjectCond", subjectCond);
    text("Subject", subject);
    number("NoNotify", 0);
    number("Beep", 0);
    number("MessageFlag", 1);
    text("Message", message);
    number("MediaFlag", 0);
    text("MediaFile", "");
}

class NotificationSession : public Session {
protected:
    HWND WaitForOne(const char *caption)
    {
        std::vector<HWND> found;
        PumpUntil(
            [&] {
                // The assignment keeps the last scan, so the handle returned is from the very scan
                // that ended the wait; on a timeout found is empty and the result null.
                return !(found = VisibleWithCaption(quillbell.info.dwProcessId, caption)).empty();
            },
            20000);
        return found.empty() ? nullptr : found[0];
    }
};

TEST_F(NotificationSession, TheEnvelopeWindowListsTheNewMailAndRunMailStartsTheProgram)
{
    StoreNumber("DisplayEnvelope", 1);
    std::string ran = maildir + "\\ran-mail-program";
    // The redirection creates the file, so its existence proves that Run Mail started this
    // command.
    StoreText("MailPath", "cmd.exe /c echo ran> \"" + ran + "\"");
    // Both headers are encoded words in different charsets: C3 A9 is é in UTF-8, FC and DF are ü
    // and ß in ISO-8859-1.
    Deliver("838540000.M1P1.host", "new\\838540000.M1P1.host",
            "=?UTF-8?Q?Ren=C3=A9e_Dupr=C3=A9?= <renee@example.fr>", "=?ISO-8859-1?Q?Gr=FC=DFe?=");
    // Built by hand because the MIME headers must go between the subject and the blank line that
    // opens the body.
    DeliverToMaildir(
        maildir, "838540100.M2P1.host", "new\\838540100.M2P1.host",
        std::string("From: Grace Hopper <grace@example.org>\r\nSubject: The moth\r\n") +
            AttachmentHeaders + "\r\n" + AttachmentBody);
    Deliver("838540200.M3P1.host", "cur\\838540200.M3P1.host:2,S", "Old <old@example.org>", "Read");
    ASSERT_TRUE(Start());

    HWND envelope = WaitForOne(ENVELOPE_CAPTION);
    ASSERT_NE(nullptr, envelope) << "the first check shows the envelopes of the new mail";
    HWND list = GetDlgItem(envelope, IDC_ENVELOPE_LIST);
    EXPECT_EQ((std::vector<std::string>{"From", "Subject", "Received"}), ReadListColumns(list, 3));
    std::vector<ListRow> rows = ReadListView(list, 3);
    ASSERT_EQ(2u, rows.size()) << "the two unread messages, not the read one";
    EXPECT_EQ("Grace Hopper", rows[0].texts[0]) << "the latest first";
    EXPECT_EQ("The moth", rows[0].texts[1]);
    EXPECT_EQ(1, rows[0].image) << "the envelope with the paper clip";
    EXPECT_TRUE(rows[0].selected) << "the first row is selected";
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the e after \xe9 would become part of the escape.
    EXPECT_EQ("Ren\xe9"
              "e Dupr\xe9",
              rows[1].texts[0])
        << "decoded into the ANSI code page";
    EXPECT_EQ("Gr\xfc\xdf"
              "e",
              rows[1].texts[1]);
    EXPECT_EQ(0, rows[1].image) << "the closed envelope";
    EXPECT_FALSE(rows[1].selected);
    // Ten characters of date, one space and five of time make 16.
    for (const ListRow &row : rows)
        EXPECT_EQ(16u, row.texts[2].size()) << "YYYY/MM/DD HH:MM: " << row.texts[2];

    // Help opens the help viewer (which page it shows, Wine cannot render: the topic of
    // context 18 is checked in the help file's map and at the call).
    PostMessageA(envelope, WM_COMMAND, IDC_ENVELOPE_HELP, 0);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return TopLevelWithCaption(quillbell.info.dwProcessId, "Quillbell Help") != nullptr;
        },
        20000));
    EXPECT_TRUE(IsWindow(envelope));

    // Run Mail, in a later second than the check that saw the mail, so it all becomes old.
    PumpUntil([] { return false; }, 1100);
    // IDOK is the Run Mail button of this window. It is posted so that the test does not wait
    // inside the program's handler.
    PostMessageA(envelope, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(envelope); }, 20000))
        << "Run Mail closes the window";
    EXPECT_TRUE(PumpUntil([&] { return FileExists(ran); }, 20000))
        << "the mail program was started";
    EXPECT_EQ(19u, StoredText("LastInbox").size()) << StoredText("LastInbox");
    Command(IDM_CHECKNOW);
    // Needs the later second waited for above: the mail must sort before the LastInbox just stored
    // to count as old.
    EXPECT_TRUE(NumNewBecomes(0)) << "after Run Mail nothing is new";
    EXPECT_EQ(0u, Exit());
}

TEST_F(NotificationSession, RulesOpenMessageWindowsAndNotifyAgainOpensThemOnceMore)
{
    StoreNumber("DisplayEnvelope", 1);
    // Matches by the author alone, with grace found in Grace Hopper whatever the case; the subject
    // condition is 0 with an empty text.
    StoreRule(1, 3, "grace", 0, "", "Grace wrote.");
    // Matches by the subject alone: URGENT fits Urgent: relay 70. One message thus meets both
    // rules, and each must open its own window.
    StoreRule(2, 0, "", 2, "URGENT", "Something urgent.");
    Deliver("838540000.M1P1.host", "new\\838540000.M1P1.host", "Grace Hopper <grace@example.org>",
            "Urgent: relay 70");
    ASSERT_TRUE(Start());

    std::vector<HWND> windows;
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (windows = VisibleWithCaption(quillbell.info.dwProcessId, MESSAGE_CAPTION))
                       .size() == 2;
        },
        20000))
        << "both rules match: one message window each";
    std::vector<std::string> texts;
    for (HWND w : windows) {
        EXPECT_EQ("Grace Hopper", ControlText(w, IDC_MESSAGE_AUTHOR));
        EXPECT_EQ("Urgent: relay 70", ControlText(w, IDC_MESSAGE_SUBJECT));
        EXPECT_EQ(16u, ControlText(w, IDC_MESSAGE_RECEIVED).size());
        texts.push_back(ControlText(w, IDC_MESSAGE_TEXT));
    }
    // Which window is found first depends on the enumeration, so the texts are sorted before they
    // are compared.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ((std::vector<std::string>{"Grace wrote.", "Something urgent."}), texts);
    RECT a, b;
    GetWindowRect(windows[0], &a);
    GetWindowRect(windows[1], &b);
    // The offset is one caption height both across and down; abs is needed because either window
    // may be the first found.
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), abs(a.left - b.left)) << "they cascade";
    EXPECT_EQ(abs(a.left - b.left), abs(a.top - b.top));
    EXPECT_TRUE(VisibleWithCaption(quillbell.info.dwProcessId, ENVELOPE_CAPTION).empty())
        << "a message that a rule matched gets no default notification";

    // Mail no rule matches gets the default notification: the envelope window.
    Deliver("838540100.M2P1.host", "new\\838540100.M2P1.host", "Alan Turing <alan@example.org>",
            "Lunch");
    Command(IDM_CHECKNOW);
    HWND envelope = WaitForOne(ENVELOPE_CAPTION);
    ASSERT_NE(nullptr, envelope);
    // The envelope window lists both unread messages, Grace's too, though only the new one caused
    // it to open.
    EXPECT_EQ(2u, ReadListView(GetDlgItem(envelope, IDC_ENVELOPE_LIST), 3).size());
    EXPECT_EQ(2u, VisibleWithCaption(quillbell.info.dwProcessId, MESSAGE_CAPTION).size())
        << "no new window for the message already notified";

    // Leaves one message window, which makes the count after Notify Again 1 + 2 = 3.
    PostMessageA(windows[0], WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(windows[0]); }, 10000)) << "Close closes it";

    Command(IDM_NOTIFYAGAIN);
    EXPECT_TRUE(PumpUntil(
        [&] { return VisibleWithCaption(quillbell.info.dwProcessId, MESSAGE_CAPTION).size() == 3; },
        20000))
        << "Notify Again: two more for Grace's message";
    EXPECT_EQ(1u, VisibleWithCaption(quillbell.info.dwProcessId, ENVELOPE_CAPTION).size())
        << "and the one envelope window, filled again";

    EXPECT_EQ(0u, Exit());
    // The process has ended by now, so a dialog still listed under its id would be a leftover.
    EXPECT_TRUE(DialogsOf(quillbell.info.dwProcessId).empty());
}

} // namespace
