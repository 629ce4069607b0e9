// Which help the notifier opens, and how: WinHelp when "Quillbell.HLP" lies beside the program,
// else HTML Help on "Quillbell.chm" at the same topic, and neither when neither file is there.
#include <gtest/gtest.h>

#include <windows.h>
#include <htmlhelp.h>

#include "help_files.h"
#include "outward_recorder.h"
#include "platform/help.h"

namespace {

const std::string Hlp = HelpFilesBeside::PathOf("Quillbell.HLP");
const std::string Chm = HelpFilesBeside::PathOf("Quillbell.chm");

class HelpTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the recorder is still there for this
    // close. It also keeps help opened by one test from being closed in the next.
    void TearDown() override { CloseHelp(window); }
    HWND window = GetDesktopWindow();
    OutwardRecorder recorder;
};

TEST_F(HelpTest, WithoutEitherFileNothingIsCalledAndTheCallerHearsSo)
{
    EXPECT_FALSE(ShowHelp(window, HELP_FINDER, 0));
    EXPECT_FALSE(ShowHelp(window, HELP_CONTEXT, 11));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(HelpTest, HtmlHelpShowsTheContentsAndEachContextOfTheWindows)
{
    // The file lies beside the program for as long as this object lives, here to the end of the
    // test.
    HelpFilesBeside files({"Quillbell.chm"});
    struct {
        UINT command;
        ULONG_PTR context;
        UINT htmlCommand;
    } cases[] = {
        {HELP_FINDER, 0, HH_DISPLAY_TOC},    {HELP_CONTEXT, 11, HH_HELP_CONTEXT},
        {HELP_CONTEXT, 12, HH_HELP_CONTEXT}, {HELP_CONTEXT, 15, HH_HELP_CONTEXT},
        {HELP_CONTEXT, 18, HH_HELP_CONTEXT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.context);
        // Cleared on each pass, so the count of one below belongs to this case alone.
        recorder.Clear();
        EXPECT_TRUE(ShowHelp(window, c.command, c.context));
        ASSERT_EQ(1u, recorder.calls.size());
        EXPECT_EQ("HtmlHelpA", recorder.calls[0].what);
        EXPECT_EQ(window, recorder.calls[0].window);
        // For help calls the recorder keeps the path of the help file in verb, the command in
        // number and the context in data.
        EXPECT_EQ(Chm, recorder.calls[0].verb);
        EXPECT_EQ(c.htmlCommand, recorder.calls[0].number);
        EXPECT_EQ(c.context, recorder.calls[0].data);
    }
    recorder.htmlHelpShows = false;
    EXPECT_FALSE(ShowHelp(window, HELP_CONTEXT, 12)) << "the viewer did not open";
}

TEST_F(HelpTest, WinHelpComesFirstWhenItsFileIsThere)
{
    HelpFilesBeside files({"Quillbell.HLP", "Quillbell.chm"});
    EXPECT_TRUE(ShowHelp(window, HELP_CONTEXT, 15));
    ASSERT_EQ(1u, recorder.calls.size());
    EXPECT_EQ("WinHelpA", recorder.calls[0].what);
    EXPECT_EQ(Hlp, recorder.calls[0].verb);
    EXPECT_EQ(static_cast<UINT>(HELP_CONTEXT), recorder.calls[0].number);
    EXPECT_EQ(15u, recorder.calls[0].data);

    // A system whose WinHelp cannot show it gets the same topic of the HTML help.
    recorder.Clear();
    // WinHelp is still tried first. Its failure leads to a second call, so the order of the two
    // records is checked as well as the topic.
    recorder.winHelpResult = FALSE;
    EXPECT_TRUE(ShowHelp(window, HELP_CONTEXT, 18));
    ASSERT_EQ(2u, recorder.calls.size());
    EXPECT_EQ("WinHelpA", recorder.calls[0].what);
    EXPECT_EQ("HtmlHelpA", recorder.calls[1].what);
    EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), recorder.calls[1].number);
    EXPECT_EQ(18u, recorder.calls[1].data);

    // winHelpResult is still FALSE, so now both viewers fail and the caller has to hear of it.
    recorder.htmlHelpShows = false;
    EXPECT_FALSE(ShowHelp(window, HELP_FINDER, 0));
}

TEST_F(HelpTest, ClosingEndsWhicheverHelpWasOpened)
{
    CloseHelp(window);
    EXPECT_TRUE(recorder.calls.empty()) << "nothing opened, nothing to close";

    {
        // The inner scope takes the file away before the close, which therefore has to rest on
        // what was opened and not on what lies on disk.
        HelpFilesBeside files({"Quillbell.chm"});
        ShowHelp(window, HELP_FINDER, 0);
    }
    // Drops the record of the opening, so only the closing call is counted.
    recorder.Clear();
    CloseHelp(window);
    ASSERT_EQ(1u, recorder.calls.size());
    EXPECT_EQ("HtmlHelpA", recorder.calls[0].what);
    EXPECT_EQ(static_cast<UINT>(HH_CLOSE_ALL), recorder.calls[0].number);

    {
        HelpFilesBeside files({"Quillbell.HLP"});
        ShowHelp(window, HELP_CONTEXT, 11);
    }
    // The file has gone since, but the WinHelp window it opened is still told to close.
    recorder.Clear();
    CloseHelp(window);
    ASSERT_EQ(1u, recorder.calls.size());
    EXPECT_EQ("WinHelpA", recorder.calls[0].what);
    EXPECT_EQ(Hlp, recorder.calls[0].verb);
    EXPECT_EQ(static_cast<UINT>(HELP_QUIT), recorder.calls[0].number);
    EXPECT_EQ(window, recorder.calls[0].window);

    // The close above has to forget the open help, or this second one would send another quit
    // command.
    recorder.Clear();
    CloseHelp(window);
    EXPECT_TRUE(recorder.calls.empty()) << "closed once";
}

} // namespace
