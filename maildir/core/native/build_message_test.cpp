// The outgoing message builder: headers, encodings, line ends, and a round trip through
// the parser.
#include "mdcore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using mdcore::PortableConverter;

// The tests below start from this message and change only what they check. Its parts are chosen to
// exercise the builder: one recipient carries an SMTP: prefix that must go, one has no display
// name, and the Cc name holds a comma and so needs quotes.
mdcore::OutgoingMessage Sample()
{
    mdcore::OutgoingMessage m;
    m.from = {"Jo Doe", "jo@example.org"};
    m.to = {{"Ann", "SMTP:ann@example.org"}, {"", "bob@example.org"}};
    m.cc = {{"Doe, Jane", "jane@example.org"}};
    m.subject = "Lunch";
    m.body = "See you at noon.\r\n";
    m.date = 1798000000; // Wed, 23 Dec 2026 04:26:40 UTC
    // The offset moves the written clock time as well as the zone: 04:26:40 UTC is written as
    // 05:26:40 +0100.
    m.utcOffsetMinutes = 60;
    m.messageIdLeft = "1798000000.42.7";
    m.messageIdDomain = "example.org";
    return m;
}

// EXPECT is used because an ASSERT cannot return from a function with a result. If building fails,
// the caller still gets whatever is in out and its own checks run on that.
std::string Build(const mdcore::OutgoingMessage &m)
{
    std::string out;
    EXPECT_TRUE(mdcore::BuildMessage(m, PortableConverter(), out));
    return out;
}

// Splits at CRLF and drops the line ends. Empty lines are kept, so the separator between headers
// and body comes back as an empty string. A tail without CRLF is reported and left out.
std::vector<std::string> Lines(const std::string &message)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t eol = message.find("\r\n", pos);
        EXPECT_NE(eol, std::string::npos) << "message must end with CRLF";
        if (eol == std::string::npos)
            break;
        lines.push_back(message.substr(pos, eol - pos));
        pos = eol + 2;
    }
    return lines;
}

void ExpectWellFormedLines(const std::string &message)
{
    for (char c : message)
        EXPECT_NE(c, '\0');
    // With the CRLF pairs taken out of a copy, a CR or LF that is still there stood alone.
    std::string noCrlf = message;
    for (std::size_t p; (p = noCrlf.find("\r\n")) != std::string::npos;)
        noCrlf.erase(p, 2);
    EXPECT_EQ(noCrlf.find_first_of("\r\n"), std::string::npos) << "bare CR or LF";
    // 78 is the line length RFC 5322 recommends, not counting the CRLF, which Lines has already
    // removed.
    for (const std::string &line : Lines(message))
        EXPECT_LE(line.size(), 78u) << line;
}

TEST(BuildMessage, PlainAsciiMessage)
{
    std::string msg = Build(Sample());
    // Comparing the whole text also pins the order of the headers and the fold after each
    // recipient, where the next line must start with a space to count as a continuation.
    EXPECT_EQ(msg, "Date: Wed, 23 Dec 2026 05:26:40 +0100\r\n"
                   "From: Jo Doe <jo@example.org>\r\n"
                   "To: Ann <ann@example.org>,\r\n bob@example.org\r\n"
                   "Cc: \"Doe, Jane\" <jane@example.org>\r\n"
                   "Subject: Lunch\r\n"
                   "Message-ID: <1798000000.42.7@example.org>\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: 7bit\r\n"
                   "\r\n"
                   "See you at noon.\r\n");
}

TEST(BuildMessage, NonAsciiTextIsEncodedAndRoundTrips)
{
    mdcore::OutgoingMessage m = Sample();
    m.from.name = "J\xF6rg";
    // The literal is split after \xDF because the following e is a hex digit and would be read as
    // part of the escape. In UTF-8 this subject takes 78 bytes, or 104 characters of base64, so it
    // cannot fit into one encoded word of at most 75 characters.
    m.subject = "Gr\xFC\xDF"
                "e \x80 " +
                std::string(60, 'x') + " caf\xE9";
    // Bare LF, a blank before a line end, a literal equals sign, a line of 200 characters and no
    // final line break: each needs its own handling in quoted-printable.
    m.body = "caf\xE9\nline with = sign and trailing space \n" + std::string(200, 'y');
    std::string msg = Build(m);
    ExpectWellFormedLines(msg);
    EXPECT_NE(msg.find("Subject: =?utf-8?B?"), std::string::npos);
    // SsO2cmc= is base64 for 4A C3 B6 72 67, so the name was converted from Windows-1252 to UTF-8
    // before it was encoded.
    EXPECT_NE(msg.find("From: =?utf-8?B?SsO2cmc=?= <jo@example.org>\r\n"), std::string::npos);
    EXPECT_NE(msg.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    EXPECT_NE(msg.find("caf=C3=A9\r\n"), std::string::npos);
    // The loop variable is unsigned because a plain char may be signed, and bytes from 0x80 up
    // would then be negative and pass the check.
    for (unsigned char c : msg)
        EXPECT_LT(c, 0x80);

    mdcore::ParsedMessage back = mdcore::ParseMessage(msg, PortableConverter());
    EXPECT_EQ(back.envelope.author, "J\xF6rg");
    EXPECT_EQ(back.envelope.subject, m.subject);
    // The text does not come back byte for byte: each LF has become CRLF and the missing last line
    // end has been added.
    EXPECT_EQ(back.noteText, "caf\xE9\r\nline with = sign and trailing space \r\n" +
                                 std::string(200, 'y') + "\r\n");
}

// The subject is 203 characters long, so with its header name it needs at least three lines of 78.
// Folding may break only where a space already is, or the parsed subject would differ from the one
// given.
TEST(BuildMessage, LongAsciiSubjectIsFolded)
{
    mdcore::OutgoingMessage m = Sample();
    m.subject.clear();
    for (int i = 0; i < 30; ++i)
        m.subject += "word" + std::to_string(i) + " ";
    m.subject += "end";
    std::string msg = Build(m);
    ExpectWellFormedLines(msg);
    EXPECT_EQ(mdcore::ParseEnvelope(msg, PortableConverter()).subject, m.subject);
}

// A line break inside a subject or a name has to stay text. CR and LF each turn into one space,
// which is why the parsed subject has two spaces after Hi.
TEST(BuildMessage, HeaderTextCannotAddHeaders)
{
    mdcore::OutgoingMessage m = Sample();
    m.subject = "Hi\r\nBcc: victim@example.org";
    m.to[0].name = "Ann\r\nX-Injected: yes";
    std::string msg = Build(m);
    for (const std::string &line : Lines(msg)) {
        // With start position 0, rfind can match only at the beginning of the line, so this asks
        // whether the line starts with the header name. The same words further along in a line are
        // allowed.
        EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
        EXPECT_NE(line.rfind("X-Injected:", 0), 0u) << line;
    }
    EXPECT_EQ(mdcore::ParseEnvelope(msg, PortableConverter()).subject,
              "Hi  Bcc: victim@example.org");
}

// One bad address, even in Cc, refuses the whole message. The marker text in out shows that a
// refused build leaves the caller's string as it was.
TEST(BuildMessage, RefusesUnsafeAddresses)
{
    for (const char *bad : {"a@x.org\r\nRCPT TO:<b@y.org>", "", "a b@x.org", "<a@x.org>",
                            "a@x.org>", "a@x.org,b@y.org", "\"q\"@x.org"}) {
        mdcore::OutgoingMessage m = Sample();
        m.cc[0].address = bad;
        std::string out = "untouched";
        EXPECT_FALSE(mdcore::BuildMessage(m, PortableConverter(), out)) << bad;
        EXPECT_EQ(out, "untouched");
    }
    mdcore::OutgoingMessage m = Sample();
    m.from.address = "jo@x.org\n"; // trailing line break is trimmed, not a header break
    std::string out;
    EXPECT_TRUE(mdcore::BuildMessage(m, PortableConverter(), out));
    // The prefix is matched in any case, and blanks around the address are trimmed as well.
    EXPECT_TRUE(mdcore::IsSafeAddress(mdcore::PlainAddress("smtp:jo@example.org")));
    EXPECT_EQ(mdcore::PlainAddress(" SMTP:jo@example.org "), "jo@example.org");
}

TEST(BuildMessage, AttachmentsRoundTrip)
{
    mdcore::OutgoingMessage m = Sample();
    std::string binary;
    // 7 has no common factor with 256, so the first 256 steps already give each byte value once,
    // including NUL, CR and LF.
    for (int i = 0; i < 1000; ++i)
        binary += static_cast<char>(i * 7);
    // Only the last part of the path may reach the message. The second name has 91 characters,
    // more than a line may hold, so it has to be split and put together again by the parser.
    m.attachments = {{"C:\\docs\\report.pdf", binary},
                     {"r\xE9sum\xE9 " + std::string(80, 'n') + ".txt", "text"}};
    std::string msg = Build(m);
    ExpectWellFormedLines(msg);
    EXPECT_EQ(mdcore::AttachmentCount(msg), 2u);
    mdcore::ParsedMessage back = mdcore::ParseMessage(msg, PortableConverter());
    EXPECT_EQ(back.noteText, "See you at noon.\r\n");
    ASSERT_EQ(back.attachments.size(), 2u);
    EXPECT_EQ(back.attachments[0].fileName, "report.pdf");
    EXPECT_EQ(back.attachments[0].data, binary);
    EXPECT_EQ(back.attachments[1].fileName, "r\xE9sum\xE9 " + std::string(80, 'n') + ".txt");
    EXPECT_EQ(back.attachments[1].data, "text");
}

TEST(BuildMessage, DateFormat)
{
    EXPECT_EQ(mdcore::FormatRfc5322Date(0, 0), "Thu, 1 Jan 1970 00:00:00 +0000");
    // Five hours back from 04:26:40 crosses midnight, so the weekday and the day must change along
    // with the hour.
    EXPECT_EQ(mdcore::FormatRfc5322Date(1798000000, -300), "Tue, 22 Dec 2026 23:26:40 -0500");
    EXPECT_EQ(mdcore::FormatRfc5322Date(951782400, 0), "Tue, 29 Feb 2000 00:00:00 +0000");
    // A negative local time has to round down to the previous day, not towards zero.
    EXPECT_EQ(mdcore::FormatRfc5322Date(0, -60), "Wed, 31 Dec 1969 23:00:00 -0100");
    // Both values are limited. The offset of 24:00 becomes 23:59, and the time becomes 23:59:59
    // UTC on 30 Dec 9999, so that adding the offset still ends within a year of four digits.
    EXPECT_EQ(mdcore::FormatRfc5322Date(INT64_MAX, 24 * 60), "Fri, 31 Dec 9999 23:58:59 +2359");
}

} // namespace

namespace {

// The last argument of BuildMessage decides whether the Bcc header is written. Without it neither
// the header nor the address may appear anywhere in the text.
TEST(BuildMessage, BccOnlyInTheSendersCopy)
{
    mdcore::OutgoingMessage m = Sample();
    m.bcc = {{"Hidden", "hidden@example.org"}};
    std::string sent, copy;
    ASSERT_TRUE(mdcore::BuildMessage(m, PortableConverter(), sent));
    ASSERT_TRUE(mdcore::BuildMessage(m, PortableConverter(), copy, true));
    EXPECT_EQ(std::string::npos, sent.find("hidden@example.org"));
    EXPECT_EQ(std::string::npos, sent.find("Bcc:"));
    // The leading CRLF makes sure that Bcc begins a line of its own and is not just found inside
    // another header.
    EXPECT_NE(std::string::npos, copy.find("\r\nBcc: Hidden <hidden@example.org>\r\n")) << copy;
    m.bcc = {{"", "bad address@x"}};
    EXPECT_FALSE(mdcore::BuildMessage(m, PortableConverter(), copy, true));
}

} // namespace
