// Maildir unique names: identifier, flags, delivery time.
#include "mdcore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives the name and then the parts expected from it. "17.a:b.host:2,S" splits at its
// last colon, because the earlier one is not followed by "2,". "123host" has no time since no dot
// ends its digits, and the name starting with twenty nines has none since more than 18 digits are
// refused.
TEST(UniqueName, Splits)
{
    struct {
        std::string name, id, flags;
        char separator;
        bool hasTime;
        std::int64_t time;
    } cases[] = {
        {"1700000000.M1P2.host", "1700000000.M1P2.host", "", 0, true, 1700000000},
        {"1700000000.M1P2.host:2,S", "1700000000.M1P2.host", "S", ':', true, 1700000000},
        {"1700000001.M1P2.host;2,RS", "1700000001.M1P2.host", "RS", ';', true, 1700000001},
        {"1700000002.x.host!2,", "1700000002.x.host", "", '!', true, 1700000002},
        {"17.a:b.host:2,S", "17.a:b.host", "S", ':', true, 17},
        {"nodigits.host:2,S", "nodigits.host", "S", ':', false, 0},
        {"123host", "123host", "", 0, false, 0},
        {"99999999999999999999.x", "99999999999999999999.x", "", 0, false, 0},
        {"", "", "", 0, false, 0},
    };
    for (const auto &c : cases) {
        mdcore::UniqueName u = mdcore::SplitUniqueName(c.name);
        EXPECT_EQ(u.id, c.id) << c.name;
        EXPECT_EQ(u.flags, c.flags) << c.name;
        EXPECT_EQ(u.separator, c.separator) << c.name;
        EXPECT_EQ(u.hasTime, c.hasTime) << c.name;
        EXPECT_EQ(u.deliveryTime, c.time) << c.name;
    }
    EXPECT_TRUE(mdcore::HasFlag(mdcore::SplitUniqueName("1.x:2,FS"), 'S'));
    EXPECT_FALSE(mdcore::HasFlag(mdcore::SplitUniqueName("1.x:2,F"), 'S'));
    // Without a "2," info part the S belongs to the identifier, so it is no flag.
    EXPECT_FALSE(mdcore::HasFlag(mdcore::SplitUniqueName("1.xS"), 'S'));
}

TEST(UniqueName, WithFlag)
{
    // With no info part to take a separator from, the third argument decides it, and ';' is used
    // when that is left out.
    EXPECT_EQ(mdcore::WithFlag("1.a.host", 'S'), "1.a.host;2,S");
    EXPECT_EQ(mdcore::WithFlag("1.a.host", 'S', ':'), "1.a.host:2,S");
    // The flag is appended and the flags are then sorted, so RF becomes RFS and ends as FRS.
    EXPECT_EQ(mdcore::WithFlag("1.a.host:2,RF", 'S'), "1.a.host:2,FRS");
    EXPECT_EQ(mdcore::WithFlag("1.a.host!2,S", 'S'), "1.a.host!2,S");
    EXPECT_EQ(mdcore::WithFlag("1.a.host;2,", 'S'), "1.a.host;2,S");
}

TEST(UniqueName, ShortIdStaysUnderTheLimitAndStable)
{
    EXPECT_EQ(mdcore::ShortId("1.a.host", 64), "1.a.host");
    std::string longA(600, 'a'), longB = longA;
    // The two texts differ only in their last byte, which both limits cut off, so the hash alone
    // keeps their short forms apart.
    longB[599] = 'b';
    for (std::size_t limit : {std::size_t(512), std::size_t(64)}) {
        std::string a = mdcore::ShortId(longA, limit);
        // The limit is exclusive: 512 keeps 494 characters plus '/' and 16 hex digits, 511 in all.
        EXPECT_LT(a.size(), limit);
        EXPECT_EQ(a, mdcore::ShortId(longA, limit));
        EXPECT_NE(a, mdcore::ShortId(longB, limit));
    }
    EXPECT_EQ(mdcore::ShortId(std::string(63, 'x'), 64), std::string(63, 'x'));
    EXPECT_EQ(mdcore::ShortId(std::string(64, 'x'), 64).size(), 63u);
}

} // namespace

namespace {

// The '/' cannot occur in a file name, and AddMessageFile refuses names that hold one, so a
// shortened identifier cannot collide with a real one.
TEST(UniqueName, ShortFormIsNeverAFileName)
{
    std::string longName = "1000000001.M1P1." + std::string(200, 'h');
    for (std::size_t limit : {std::size_t(64), std::size_t(512)}) {
        std::string form = mdcore::ShortId(longName + std::string(limit, 'x'), limit);
        EXPECT_NE(std::string::npos, form.find('/')) << form;
    }
}

TEST(DeviceName, WindowsDevicesWhateverFollows)
{
    // Case, an extension, an info part or a space before the dot leaves the name a device.
    for (const char *name : {"NUL", "nul", "COM2", "lpt1", "CON.txt", "aux:2,S", "Com1 .eml",
                             "CONIN$", "conout$", "LPT\xB9"})
        EXPECT_TRUE(mdcore::IsDeviceName(name)) << name;
    // Near misses must stay usable as messages: a missing digit, a second digit, or a prefix
    // before the device's name.
    for (const char *name : {"NULL", "COM", "COM10", "1000000001.M1P1.host", "xCON", "LPTx", ""})
        EXPECT_FALSE(mdcore::IsDeviceName(name)) << name;
}

} // namespace
