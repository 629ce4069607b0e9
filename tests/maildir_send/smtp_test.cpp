// The SMTP client's own rules, without a server: the SmtpServer setting, what may stand in a
// command, and the dot-stuffing of the data.
#include <gtest/gtest.h>

#include "smtp/smtp.h"

namespace {

TEST(SmtpServerSetting, HostAndPort)
{
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        unsigned short port;
    } cases[] = {
        {"mail.example.org", true, "mail.example.org", 25},
        {"mail.example.org:2525", true, "mail.example.org", 2525},
        {" 127.0.0.1:587 ", true, "127.0.0.1", 587},
        {"[::1]:2525", true, "::1", 2525},
        {"[::1]", true, "::1", 25},
        {"", false, "", 25},
        {"mail.example.org:", false, "", 25},
        {"mail.example.org:0", false, "", 25},
        {"mail.example.org:65536", false, "", 25},
        {"mail.example.org:25x", false, "", 25},
        {"::1", false, "", 25},
        {"mail example.org", false, "", 25},
        {"mail.example.org\r\nQUIT", false, "", 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SmtpServer server;
        EXPECT_EQ(ParseSmtpServer(c.text, &server), c.ok);
        EXPECT_STREQ(server.host, c.host);
        EXPECT_EQ(server.port, c.port);
    }
    SmtpServer server;
    EXPECT_FALSE(ParseSmtpServer(nullptr, &server));
}

TEST(SmtpAddress, NothingThatCouldEndTheCommand)
{
    EXPECT_TRUE(IsSmtpAddressSafe("ann@example.org"));
    for (const char *bad : {"", "ann@example.org\r\nRCPT TO:<evil@example.org>",
                            "ann@example.org\n", "ann@exa\rmple.org", "ann@example.org> SIZE=1",
                            "ann @example.org", "ann\x7f@example.org", "ann\xe9@example.org"})
        EXPECT_FALSE(IsSmtpAddressSafe(bad)) << bad;
    EXPECT_FALSE(IsSmtpAddressSafe(std::string(250, 'a') + "@b.org"));
}

TEST(SmtpData, DotStuffing)
{
    struct Case {
        const char *message;
        const char *data;
    } cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\r\nb", "a\r\nb\r\n.\r\n"}, // the last line ended for the terminator
        {".\r\n", "..\r\n.\r\n"},      // a lone dot would end the data
        {"x\r\n.hidden\r\n..two\r\n", "x\r\n..hidden\r\n...two\r\n.\r\n"},
        {"a\n.b\rc", "a\r\n..b\r\nc\r\n.\r\n"}, // bare LF and CR end lines too
        {"a.b\r\n", "a.b\r\n.\r\n"},            // only a leading dot is doubled
        {"", ".\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DotStuff(c.message), c.data) << c.message;
}

} // namespace
