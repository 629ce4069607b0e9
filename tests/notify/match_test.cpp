// Rule matching: which rules match which envelopes, and that every matching rule acts.
#include <gtest/gtest.h>

#include <cstring>

#include "notify/match.h"
#include "notify/message_window.h"
#include "notify_fixture.h"
#include "platform/process_state.h"

namespace {

// Sets up rules, runs one envelope through MatchCustomNotifications and checks three results:
// whether a rule matched, whether the usual notification is still wanted, and which actions
// reached the outside. A rule starts from one that matches everything and does nothing, and each
// test narrows it or adds actions. The rules must be installed before matching, since the matcher
// reads them from a shared table. The actions end in a recorder, while message windows really open
// and are found by their caption.
CustomNotification Rule(LONG authorCond, const char *author, LONG subjectCond = Any,
                        const char *subject = "")
{
    CustomNotification rule = AnyRule();
    rule.AuthorCond = authorCond;
    lstrcpynA(rule.Author, author, RULE_AUTHOR_SIZE);
    rule.SubjectCond = subjectCond;
    lstrcpynA(rule.Subject, subject, RULE_SUBJECT_SIZE);
    return rule;
}

using MatchTest = NotifyTest;

TEST_F(MatchTest, ConditionsCompareAsTheRuleSays)
{
    // One rule against one envelope. The empty texts are the least obvious: StartsWith "" matches
    // every author including an empty one, but Contains "" needs at least one character to search
    // in, so it matches "Ann" and not "".
    struct Case {
        CustomNotification rule;
        const char *author;
        const char *subject;
        bool matches;
    } cases[] = {
        {Rule(Any, "x"), "", "", true},
        {Rule(Equals, ""), "", "s", true},
        {Rule(Equals, ""), "Ann", "s", false},
        {Rule(StartsWith, ""), "", "s", true},
        {Rule(StartsWith, ""), "Ann", "s", true},
        {Rule(Contains, ""), "Ann", "s", true},
        {Rule(Contains, ""), "", "s", false},
        {Rule(Equals, "SMITH"), "Smith", "s", true},
        {Rule(Equals, "Smith"), "Smith ", "s", false}, // no blanks trimmed
        {Rule(StartsWith, "Smithson"), "Smith", "s", false},
        {Rule(Contains, "bob"), "Bobby Jones", "s", true},
        {Rule(Contains, "jones"), "Bobby Jones", "s", true},
        {Rule(Contains, "bobo"), "Bobby Jones", "s", false},
        {Rule(Equals, "\xC9lan"), "\xE9lan", "s", false}, // only A-Z fold
        {Rule(Equals, "\xE9LAN"), "\xE9lan", "s", true},
        {Rule(Any, "", StartsWith, "RE:"), "a", "re: lunch", true},
        {Rule(Any, "", StartsWith, "RE:"), "a", " re: lunch", false},
        {Rule(Any, "", Equals, "lunch"), "a", "Lunch", true},
        {Rule(Any, "", Contains, "lunch"), "a", "about LUNCH", true},
        {Rule(Any, "", Contains, "lunch"), "a", "dinner", false},
        {Rule(7, "", Any, ""), "a", "s", false}, // an unknown author test never passes
        {Rule(Any, "", 7, "nothing like it"), "a", "s",
         true}, // an unknown subject test places no demand
        {Rule(Any, "", -3, "nothing like it"), "a", "s", true},
        {Rule(-1, ""), "a", "s", false}, // a free slot
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("author '") + c.rule.Author + "' cond " +
                     std::to_string(c.rule.AuthorCond) + ", subject '" + c.rule.Subject +
                     "' cond " + std::to_string(c.rule.SubjectCond) + " vs '" + c.author + "' / '" +
                     c.subject + "'");
        // Replaces the whole table, so each case is decided by its own rule alone.
        SetRules({c.rule});
        // Starts false, so that a true after a match must have been set by the call.
        bool stillNotify = false;
        EXPECT_EQ(MatchCustomNotifications(owner, c.author, c.subject, "r", &stillNotify),
                  c.matches);
        if (c.matches) {
            EXPECT_TRUE(stillNotify);
        }
    }
    EXPECT_TRUE(outward.calls.empty()) << "rules without actions do nothing";
}

TEST_F(MatchTest, ContainsTextFindsTheFirstPlaceIgnoringOnlyAToZCase)
{
    EXPECT_EQ(ContainsText("Bobby Jones", "bob"), 0);
    // Positions count from zero: "Bobby " takes up 0 to 5, so "Jones" begins at 6.
    EXPECT_EQ(ContainsText("Bobby Jones", "JONES"), 6);
    EXPECT_EQ(ContainsText("abcabc", "CA"), 2);
    EXPECT_EQ(ContainsText("Bobby", "bobby jones"), -1); // the text ends first
    EXPECT_EQ(ContainsText("x", ""), 0);
    // An empty pattern is found at the first character, and here there is none. The Contains cases
    // above depend on this.
    EXPECT_EQ(ContainsText("", ""), -1);
    // The two bytes are the upper and lower case of one letter in the Windows code page, but they
    // lie outside A to Z and so stay different.
    EXPECT_EQ(ContainsText("\xC9lan", "\xE9"), -1);
}

TEST_F(MatchTest, DoNotNotifyStopsNeitherTheMatchingNorLaterActions)
{
    // The quiet rule comes first on purpose: its wish has to survive the matching rule after it,
    // and that rule still has to act.
    CustomNotification quiet = AnyRule();
    quiet.NoNotify = 1;
    quiet.Beep = 1; // "do not notify" wins within its own rule
    CustomNotification beep = AnyRule();
    beep.Beep = 1;
    SetRules({quiet, beep});
    // Starts true, so only the quiet rule can have cleared it.
    bool stillNotify = true;
    EXPECT_TRUE(MatchCustomNotifications(owner, "a", "s", "r", &stillNotify));
    EXPECT_FALSE(stillNotify);
    // Both rules ask for a beep, but only the second one's is heard.
    ASSERT_EQ(outward.Count("MessageBeep"), 1);
    EXPECT_EQ(outward.calls[0].number, static_cast<UINT>(MB_OK));
}

TEST_F(MatchTest, UnavailableTableMatchesNothingAndLeavesTheFlag)
{
    // Without a table the call returns before it touches the flag. Both starting values are tried,
    // because one alone could not tell an untouched flag from one that was set to the same value.
    FreeCustomNotifications();
    bool stillNotify = false;
    EXPECT_FALSE(MatchCustomNotifications(owner, "a", "s", "r", &stillNotify));
    EXPECT_FALSE(stillNotify);
    stillNotify = true;
    EXPECT_FALSE(MatchCustomNotifications(owner, "a", "s", "r", &stillNotify));
    EXPECT_TRUE(stillNotify);

    SetRules({Rule(Equals, "nobody")}); // available, nothing matches: the flag is set
    stillNotify = false;
    EXPECT_FALSE(MatchCustomNotifications(owner, "a", "s", "r", &stillNotify));
    EXPECT_TRUE(stillNotify);
}

TEST_F(MatchTest, EachMatchingRuleBeepsOpensItsWindowAndPlaysItsMedia)
{
    CustomNotification first = AnyRule();
    first.Beep = first.MessageFlag = 1;
    lstrcpyA(first.Message, "first rule");
    // Copies the beep and the message flag as well, so the second rule differs only in its text
    // and the added sound.
    CustomNotification second = first;
    lstrcpyA(second.Message, "second rule");
    second.MediaFlag = 1;
    lstrcpyA(second.MediaFile, "C:\\Media\\chime.wav");
    SetRules({first, second});
    // A known starting place, so that the positions of both windows can be predicted.
    NextMessageWindowPos = {100, 50};

    bool stillNotify = false;
    EXPECT_TRUE(MatchCustomNotifications(owner, "Ann", "Lunch", "1996/03/28 10:00", &stillNotify));
    EXPECT_TRUE(stillNotify);
    // Two beeps and one sound. The message windows are not among the recorded calls and are looked
    // for separately.
    ASSERT_EQ(outward.calls.size(), 3u);
    EXPECT_EQ(outward.calls[0].what, "MessageBeep");
    EXPECT_EQ(outward.calls[1].what, "MessageBeep");
    EXPECT_EQ(outward.calls[2].what, "PlaySoundA");
    EXPECT_EQ(outward.calls[2].file, "C:\\Media\\chime.wav");

    std::vector<HWND> windows = WindowsCaptioned("Quillbell Notification");
    ASSERT_EQ(windows.size(), 2u);
    RECT a, b;
    GetWindowRect(windows[0], &a);
    GetWindowRect(windows[1], &b);
    // The windows need not be found in the order they were opened, so they are sorted by their
    // left edge.
    if (a.left > b.left)
        std::swap(a, b);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(a.left, 100);
    EXPECT_EQ(a.top, 50);
    // Each window opens one caption height further right and down. With a caption of 18 pixels the
    // second would stand at (118, 68).
    EXPECT_EQ(b.left - a.left, caption);
    EXPECT_EQ(b.top - a.top, caption);
}

} // namespace
