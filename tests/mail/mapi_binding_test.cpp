/*
 * Checks how the program binds the MAPI library named in the settings, opens and closes a session
 * on it, reports MAPI errors and sends mail. BindMapi loads the library and fills the
 * MapiEntryPoints table; LogOnMapi and LogOffMapi then call through that table and keep the
 * session in MapiSession. The binding tests look at the table and at what Windows has loaded, the
 * session tests mainly at the fake's call log and the recorded message boxes. Library, table and
 * session are globals, so a test has to end unbound and without a session.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/mainwnd.h"
#include "fake_library.h"
#include "mail/mapi_binding.h"
#include "msgbox_recorder.h"
#include "settings/settings.h"

namespace {

void UseLibrary(const std::string &path)
{
    lstrcpynA(AppSettings.MapiDLL, path.c_str(), MAPIDLL_SIZE);
}

bool AllSlotsEmpty()
{
    const MapiEntryPointTable &e = MapiEntryPoints;
    return !e.MAPILogon && !e.MAPILogoff && !e.MAPISendMail && !e.MAPISendDocuments &&
           !e.MAPIFindNext && !e.MAPIReadMail && !e.MAPISaveMail && !e.MAPIDeleteMail &&
           !e.MAPIFreeBuffer && !e.MAPIAddress && !e.MAPIDetails && !e.MAPIResolveName;
}

class MapiBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings = DefaultSettings();
        InstanceHandle = GetModuleHandleA(nullptr);
        // The session is zeroed before unbinding, so a value left in MapiSession is not taken for
        // an open session to log off.
        MapiSession = 0;
        UnbindMapi();
    }
    void TearDown() override
    {
        MapiSession = 0;
        UnbindMapi();
    }
};

TEST_F(MapiBindingTest, BindsAllTwelveAndReleasesOnUnbind)
{
    UseLibrary(FakeMapiPath());
    ASSERT_EQ(BindMapi(), BIND_OK);
    EXPECT_TRUE(MapiBound());
    // GetModuleHandleA adds no reference, so it tells whether the process has the library loaded
    // without keeping it there; null after the unbind means the last reference is gone.
    EXPECT_NE(GetModuleHandleA(FakeMapiPath().c_str()), nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(MapiEntryPoints.MAPIResolveName),
              reinterpret_cast<void *>(GetProcAddress(MapiLibrary, "MAPIResolveName")));

    EXPECT_EQ(UnbindMapi(), 0);
    EXPECT_EQ(MapiLibrary, nullptr);
    EXPECT_TRUE(AllSlotsEmpty());
    EXPECT_FALSE(MapiBound());
    EXPECT_EQ(GetModuleHandleA(FakeMapiPath().c_str()), nullptr);
    EXPECT_EQ(UnbindMapi(), 0); // twice is harmless
}

// Each binding releases the one before: after two binds one unbind leaves nothing loaded.
TEST_F(MapiBindingTest, BindingTwiceKeepsOneReference)
{
    UseLibrary(FakeMapiPath());
    ASSERT_EQ(BindMapi(), BIND_OK);
    ASSERT_EQ(BindMapi(), BIND_OK);
    // Windows counts the loads of a library. Two binds without a release between them would leave
    // a count of one after this unbind, and the module would still be found.
    UnbindMapi();
    EXPECT_EQ(GetModuleHandleA(FakeMapiPath().c_str()), nullptr);

    ASSERT_EQ(BindMapi(), BIND_OK);
    UseLibrary(FakeMapiNoResolvePath());
    EXPECT_EQ(BindMapi(), BIND_MISSING_ENTRY);
    EXPECT_EQ(GetModuleHandleA(FakeMapiPath().c_str()), nullptr) << "the old library is released";
    EXPECT_FALSE(MapiBound());
}

TEST_F(MapiBindingTest, MissingLibraryGivesTwo)
{
    UseLibrary("Z:\\nowhere\\NOSUCHMAPI.DLL");
    EXPECT_EQ(BindMapi(), BIND_NO_LIBRARY);
    EXPECT_EQ(MapiLibrary, nullptr);
    EXPECT_TRUE(AllSlotsEmpty());
}

// One missing name undoes the whole binding: the table is left empty and the library is freed,
// since pointers into an unloaded library must not remain in the table.
TEST_F(MapiBindingTest, LibraryLackingOneNameGivesFourAndIsReleased)
{
    UseLibrary(FakeMapiNoResolvePath());
    EXPECT_EQ(BindMapi(), BIND_MISSING_ENTRY);
    EXPECT_EQ(MapiLibrary, nullptr);
    EXPECT_TRUE(AllSlotsEmpty());
    EXPECT_EQ(GetModuleHandleA(FakeMapiNoResolvePath().c_str()), nullptr);
}

class MapiSessionTest : public MapiBindingTest {
protected:
    void SetUp() override
    {
        // The base SetUp unbinds and restores the default settings, so the library can be chosen
        // and bound only after it.
        MapiBindingTest::SetUp();
        UseLibrary(FakeMapiPath());
        ASSERT_EQ(BindMapi(), BIND_OK);
        window =
            CreateWindowA("STATIC", "owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window);
        MapiBindingTest::TearDown();
    }
    std::string Hex(const void *p)
    {
        char b[16];
        wsprintfA(b, "0x%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(p)));
        return b;
    }
    FakeMapi fake;
    HWND window = nullptr;
};

TEST_F(MapiSessionTest, LogOnPassesProfileAsTextAndKeepsTheSession)
{
    for (const char *profile : {"", "Work Mail"}) {
        // LogOnMapi closes an open session first, so the one from the round before is ended here
        // and its logoff wiped by Reset; the log then holds the logon alone.
        LogOffMapi(window);
        fake.Reset();
        lstrcpynA(AppSettings.Profile, profile, PROFILE_SIZE);
        MessageBoxRecorder boxes;
        EXPECT_TRUE(LogOnMapi(window));
        EXPECT_EQ(MapiSession, 0x5150u);
        EXPECT_TRUE(boxes.boxes.empty());
        // The flags 0x3 join MAPI_LOGON_UI with MAPI_NEW_SESSION. An empty profile goes out as an
        // empty text and not as null.
        EXPECT_EQ(fake.Log(), "MAPILogon ui=" + Hex(window) + " profile=\"" + profile +
                                  "\" password=null flags=0x3 reserved=0\n");
    }
}

TEST_F(MapiSessionTest, CancelledLogOnIsSilent)
{
    fake.SetResult("MAPILogon", 0, MAPI_USER_ABORT);
    // The planted session shows that a cancelled logon leaves zero behind and not the old value.
    MapiSession = 77;
    MessageBoxRecorder boxes;
    EXPECT_FALSE(LogOnMapi(window));
    EXPECT_EQ(MapiSession, 0u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MapiSessionTest, FailedLogOnShowsTheCodesText)
{
    fake.SetResult("MAPILogon", 0, MAPI_E_LOGON_FAILURE);
    MessageBoxRecorder boxes;
    EXPECT_FALSE(LogOnMapi(window));
    EXPECT_EQ(MapiSession, 0u);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Login failure");
    EXPECT_EQ(boxes.boxes[0].caption, "Quillbell MAPI Error");
    EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(boxes.boxes[0].owner, nullptr);
}

// The zeroed session makes the second call succeed without reaching MAPI, so callers need not
// track whether a session is open.
TEST_F(MapiSessionTest, LogOffClosesTheSessionOnce)
{
    ASSERT_TRUE(LogOnMapi(window));
    EXPECT_TRUE(LogOffMapi(window));
    EXPECT_EQ(MapiSession, 0u);
    EXPECT_TRUE(LogOffMapi(window));
    EXPECT_EQ(fake.CallCount("MAPILogoff"), 1);
    EXPECT_NE(
        fake.Log().find("MAPILogoff session=0x5150 ui=" + Hex(window) + " flags=0x0 reserved=0\n"),
        std::string::npos);
}

// The session is given up even if MAPI refuses the logoff, and the result is still true.
TEST_F(MapiSessionTest, FailingLogOffStillEndsTheSession)
{
    ASSERT_TRUE(LogOnMapi(window));
    fake.SetResult("MAPILogoff", 0, MAPI_E_FAILURE);
    EXPECT_TRUE(LogOffMapi(window));
    EXPECT_EQ(MapiSession, 0u);
}

TEST_F(MapiSessionTest, ErrorTextsOfEveryCode)
{
    // The null at index 0 lines the array up with the codes, which start at 1. Code 7 has no
    // string of its own and falls back to its number.
    const char *texts[] = {nullptr,
                           "User aborted operation",
                           "General MAPI failure",
                           "Login failure",
                           "Disk Full",
                           "Not enough memory",
                           "Access Denied",
                           "MAPI error code 7",
                           "Too many sessions",
                           "Too many files",
                           "Too many recipients",
                           "Attachment not found",
                           "Failure opening attachment",
                           "Failure writing attachment",
                           "Unknown recipient",
                           "Bad recipient type",
                           "No messages",
                           "Invalid message",
                           "Text too large",
                           "Invalid session",
                           "Type not supported",
                           "Ambiguous recipient",
                           "Message in use",
                           "Network failure",
                           "Invalid edit fields",
                           "Invalid recipients",
                           "Not supported"};
    // Every text as the resources hold it; a box for each kind of code (a box costs seconds).
    for (ULONG code = 1; code <= 26; ++code) {
        char text[120] = "";
        if (LoadStringA(InstanceHandle, code, text, sizeof text) <= 0)
            wsprintfA(text, "MAPI error code %lu", code);
        EXPECT_STREQ(text, texts[code]) << code;
    }
    // Boxes are shown for the last code with a text, a gap, a code too big for a 16-bit string
    // identifier, and one that would hit a string meant for something else. The style is passed
    // through to the box's icon.
    const struct {
        ULONG code;
        UINT style;
        const char *text;
    } shown[] = {{MAPI_E_NOT_SUPPORTED, MB_ICONSTOP, "Not supported"},
                 {7, MB_ICONSTOP, "MAPI error code 7"},
                 {70000, MB_ICONEXCLAMATION, "MAPI error code 70000"},
                 // String 27 is the file chooser's filter, never an error text.
                 {27, MB_ICONSTOP, "MAPI error code 27"}};
    MessageBoxRecorder boxes;
    for (const auto &c : shown)
        ShowMapiError(c.style, c.code);
    ASSERT_EQ(boxes.boxes.size(), std::size(shown));
    for (size_t i = 0; i < std::size(shown); ++i) {
        EXPECT_EQ(boxes.boxes[i].text, shown[i].text);
        EXPECT_EQ(boxes.boxes[i].caption, "Quillbell MAPI Error");
        EXPECT_EQ(boxes.boxes[i].icon, shown[i].style);
        EXPECT_EQ(boxes.boxes[i].owner, nullptr);
    }
}

TEST_F(MapiSessionTest, SendMailOpensTheComposeWindow)
{
    ASSERT_TRUE(LogOnMapi(window));
    const struct {
        ULONG result;
        const char *box; // null: no box
    } cases[] = {{SUCCESS_SUCCESS, nullptr},
                 {MAPI_USER_ABORT, nullptr},
                 {MAPI_E_FAILURE, "MAPI error code 2"}};
    for (const auto &c : cases) {
        fake.Reset();
        fake.SetResult("MAPISendMail", 0, c.result);
        MessageBoxRecorder boxes;
        EXPECT_TRUE(SendMailDialog("", ""));
        // The flag 0x8 is MAPI_DIALOG, which has the mail system open its compose window. With a
        // session already open, no logon comes before the send.
        EXPECT_EQ(fake.Log(),
                  "MAPISendMail session=0x5150 ui=0x0 subject=\"\" note=\"\" type=null date=null "
                  "conversation=null originator=null recips=0 files=0 msgflags=0x0 flags=0x8 "
                  "reserved=0\n");
        if (c.box == nullptr) {
            EXPECT_TRUE(boxes.boxes.empty()) << c.result;
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.result;
            EXPECT_EQ(boxes.boxes[0].text, c.box);
            EXPECT_EQ(boxes.boxes[0].caption, "Quillbell MAPI Error");
            EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONSTOP));
            EXPECT_EQ(boxes.boxes[0].owner, nullptr);
        }
    }
}

// With nothing bound, SendMailDialog neither logs on nor sends, but shows a message of the
// program's own. It returns true all the same, so the result does not tell whether mail was sent.
TEST_F(MapiSessionTest, SendMailWithNothingBoundTellsTheUser)
{
    UnbindMapi();
    MapiSession = 0;
    MessageBoxRecorder boxes;
    EXPECT_TRUE(SendMailDialog("", ""));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "No mail system is connected, so Quillbell cannot send mail.\n"
              "Check the mail system in Quillbell's Properties, or restart Quillbell.");
    EXPECT_EQ(boxes.boxes[0].caption, "Quillbell");
    EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(fake.CallCount("MAPISendMail"), 0);
    EXPECT_EQ(fake.CallCount("MAPILogon"), 0);
}

// Bound but not logged on (a first run whose logon was cancelled): Send Mail logs on with the
// mail system's dialog, and tells only what failed.
TEST_F(MapiSessionTest, SendMailWithoutSessionLogsOnFirst)
{
    const struct {
        ULONG logon;
        const char *box; // null: no box
        int sends;
    } cases[] = {{SUCCESS_SUCCESS, nullptr, 1},
                 {MAPI_USER_ABORT, nullptr, 0},
                 {MAPI_E_LOGON_FAILURE, "Login failure", 0}};
    for (const auto &c : cases) {
        fake.Reset();
        MapiSession = 0;
        if (c.logon != SUCCESS_SUCCESS)
            fake.SetResult("MAPILogon", 0, c.logon);
        MessageBoxRecorder boxes;
        EXPECT_TRUE(SendMailDialog("", ""));
        EXPECT_EQ(fake.CallCount("MAPILogon"), 1) << c.logon;
        // Finding the text at position 0 shows that the logon came before the send; ui=0x0 means
        // that no owner window was passed.
        EXPECT_EQ(fake.Log().find("MAPILogon ui=0x0 profile=\"\" password=null flags=0x3 "), 0u)
            << "with the logon dialog: " << fake.Log();
        EXPECT_EQ(fake.CallCount("MAPISendMail"), c.sends) << c.logon;
        if (c.box == nullptr) {
            EXPECT_TRUE(boxes.boxes.empty()) << c.logon;
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.logon;
            EXPECT_EQ(boxes.boxes[0].text, c.box);
            EXPECT_EQ(boxes.boxes[0].caption, "Quillbell MAPI Error");
        }
        EXPECT_EQ(MapiSession, c.logon == SUCCESS_SUCCESS ? 0x5150u : 0u);
    }
}

// Both logons give the session 0x5150, so the value alone cannot show that a new one was opened.
// The exact log does, and it fixes the order: logoff first, otherwise the old session would be
// overwritten in MapiSession without being closed.
TEST_F(MapiSessionTest, LogOnWithASessionOpenClosesItFirst)
{
    ASSERT_TRUE(LogOnMapi(window));
    fake.Reset();
    ASSERT_TRUE(LogOnMapi(window));
    EXPECT_EQ(fake.Log(), "MAPILogoff session=0x5150 ui=" + Hex(window) +
                              " flags=0x0 reserved=0\n"
                              "MAPILogon ui=" +
                              Hex(window) + " profile=\"\" password=null flags=0x3 reserved=0\n");
    EXPECT_EQ(MapiSession, 0x5150u);
}

// The logoff has to go through the old library before that is released, because the session
// belongs to it. The new binding starts without a session, so the caller has to log on again.
TEST_F(MapiSessionTest, BindingOverABindingLogsOffAndReleasesTheOldLibrary)
{
    ASSERT_TRUE(LogOnMapi(window));
    fake.Reset();
    ASSERT_EQ(BindMapi(), BIND_OK);
    EXPECT_EQ(fake.CallCount("MAPILogoff"), 1);
    EXPECT_EQ(MapiSession, 0u);
    EXPECT_TRUE(MapiBound());
}

TEST_F(MapiSessionTest, NothingIsCalledWhileUnbound)
{
    UnbindMapi();
    MessageBoxRecorder boxes;
    EXPECT_FALSE(LogOnMapi(window));
    // A session value without a binding cannot be closed, since the table is empty; LogOffMapi
    // just clears it and still returns true.
    MapiSession = 0x5150;
    EXPECT_TRUE(LogOffMapi(window));
    EXPECT_EQ(MapiSession, 0u);
    EXPECT_EQ(fake.Log(), "");
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
