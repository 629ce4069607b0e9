// Envelope parsing: the header cases real mail shows, decoded into Windows-1252 by the
// portable converter.
#include "mdcore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mdcore::ParseEnvelope;
using mdcore::PortableConverter;

// One row of the table below. The flags default to true so that a row with all three headers can
// stop after the subject.
struct HeaderCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char *name;
    std::string headers;
    std::string author;
    std::string subject;
    // Tells whether the header is there at all, not whether it has a value: an empty From gives
    // true with an empty author.
    bool hasFrom = true;
    bool hasSubject = true;
    bool hasDate = true;
};

// These two must stay above kHeaderCases. Strings like these are set up in the order they stand in
// the file, and the table is built from them.
const std::string kFrom = "From: Jo <jo@example.org>\r\n";
const std::string kDate = "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n";

// The Date line comes after the subject on purpose: if a folded or broken subject swallowed the
// next line, hasDate would turn false.
std::string WithSubject(const std::string &subjectLine)
{
    return kFrom + "Subject: " + subjectLine + "\r\n" + kDate;
}
// The subject is fixed, so the rows built with this expect "s" and differ only in the author.
std::string WithFrom(const std::string &fromLine)
{
    return "From: " + fromLine + "\r\nSubject: s\r\n" + kDate;
}

class HeaderCases : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCases, AuthorAndSubject)
{
    const HeaderCase &c = GetParam();
    // Each row's headers end with a line break or are empty, so the added CRLF is the empty line
    // that ends the header block. For the row without headers the message starts with that empty
    // line.
    mdcore::Envelope env = ParseEnvelope(c.headers + "\r\nbody\r\n", PortableConverter());
    EXPECT_EQ(env.author, c.author);
    EXPECT_EQ(env.subject, c.subject);
    EXPECT_EQ(env.hasFrom, c.hasFrom);
    EXPECT_EQ(env.hasSubject, c.hasSubject);
    EXPECT_EQ(env.hasDate, c.hasDate);
    EXPECT_FALSE(env.headerCut);
}

// Space between two adjacent encoded words is dropped, while space next to ordinary text stays.
// Adjacent words of one charset are joined as bytes before they are converted: 4oI= gives E2 82
// and rA== gives AC, which only together make the euro sign, \x80 in Windows-1252. A word that is
// broken, or whose encoding or charset is unknown, stays as it was written, and a good word next
// to it is still decoded. A character Windows-1252 cannot hold becomes a question mark.
const HeaderCase kHeaderCases[] = {
    {"Plain", WithSubject("Hello"), "Jo", "Hello"},
    {"FoldedSubject", WithSubject("Hello\r\n world,\r\n\tagain"), "Jo", "Hello world, again"},
    {"FoldedWithBareLf", "From: Jo <jo@example.org>\nSubject: one\n two\nDate: x\n", "Jo",
     "one two"},
    {"Utf8QWord", WithSubject("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="), "Jo",
     "Gr\xFC\xDF"
     "e"},
    {"Utf8BWord", WithSubject("=?utf-8?B?R3LDvMOfZQ==?="), "Jo",
     "Gr\xFC\xDF"
     "e"},
    {"Latin1QWord", WithSubject("=?iso-8859-1?q?caf=E9_au_lait?="), "Jo", "caf\xE9 au lait"},
    {"Cp1252BWord", WithSubject("=?windows-1252?B?gFByaWNl?="), "Jo", "\x80Price"},
    {"WordAmongText", WithSubject("Re: =?utf-8?q?caf=C3=A9?= today"), "Jo", "Re: caf\xE9 today"},
    {"AdjacentWordsJoined", WithSubject("=?utf-8?q?a?= =?utf-8?q?b?=\r\n =?utf-8?q?c?="), "Jo",
     "abc"},
    {"CharacterSplitAcrossWords", WithSubject("=?utf-8?B?4oI=?=\r\n =?utf-8?B?rA==?= rate"), "Jo",
     "\x80 rate"},
    {"AdjacentWordsOfTwoCharsets", WithSubject("=?iso-8859-1?q?=E9?= =?utf-8?q?=C3=A9?="), "Jo",
     "\xE9\xE9"},
    {"LanguageSuffix", WithSubject("=?utf-8*en?q?hi?="), "Jo", "hi"},
    {"UnterminatedWord", WithSubject("=?utf-8?q?unterminated"), "Jo", "=?utf-8?q?unterminated"},
    {"UnknownEncoding", WithSubject("=?utf-8?x?abc?="), "Jo", "=?utf-8?x?abc?="},
    {"UnknownCharset", WithSubject("=?x-unheard-of?q?abc?="), "Jo", "=?x-unheard-of?q?abc?="},
    {"BadBase64", WithSubject("=?utf-8?b?#ab?= ok"), "Jo", "=?utf-8?b?#ab?= ok"},
    {"BadQHex", WithSubject("=?utf-8?q?a=ZZ?="), "Jo", "=?utf-8?q?a=ZZ?="},
    {"SpaceInsideWord", WithSubject("=?utf-8?q?a b?="), "Jo", "=?utf-8?q?a b?="},
    {"BrokenNextToGood", WithSubject("=?utf-8?q?ok?= =?utf-8?q?bad"), "Jo", "ok =?utf-8?q?bad"},
    {"CannotHoldBecomesQuestionMark", WithSubject("=?utf-8?q?snow_=E2=98=83?="), "Jo", "snow ?"},
    {"DecodedLineBreakIsNoNewLine", WithSubject("=?utf-8?q?a=0D=0Ab?="), "Jo", "a  b"},
    {"Raw8BitUtf8",
     WithSubject("Gr\xC3\xBC\xC3\x9F"
                 "e"),
     "Jo",
     "Gr\xFC\xDF"
     "e"},
    {"Raw8BitCp1252", WithSubject("caf\xE9 \x80 5"), "Jo", "caf\xE9 \x80 5"},
    {"QuotedDisplayName", WithFrom("\"Doe, Jane\" <jane@example.org>"), "Doe, Jane", "s"},
    {"QuotedPairs", WithFrom("\"Jo \\\"JJ\\\" Smith\" <j@x.org>"), "Jo \"JJ\" Smith", "s"},
    {"EncodedWordInQuotes", WithFrom("\"=?utf-8?q?J=C3=B6rg?=\" <j@x.org>"), "J\xF6rg", "s"},
    {"EncodedDisplayName", WithFrom("=?utf-8?B?Sm/Dq2w=?= <j@x.org>"), "Jo\xEBl", "s"},
    {"Raw8BitDisplayName", WithFrom("J\xC3\xB6rg <j@x.org>"), "J\xF6rg", "s"},
    {"AddressOnlyInAngles", WithFrom("<only@example.org>"), "only@example.org", "s"},
    {"BareAddress", WithFrom("bare@example.org"), "bare@example.org", "s"},
    {"CommentName", WithFrom("jo@example.org (Jo Comment)"), "Jo Comment", "s"},
    {"FirstOfList", WithFrom("Ann <a@x.org>, Bob <b@x.org>"), "Ann", "s"},
    {"Group", WithFrom("Team: Ann <a@x.org>, b@x.org;"), "Ann", "s"},
    {"FoldedFrom", "From: \"Long\r\n Name\" <l@x.org>\r\nSubject: s\r\n" + kDate, "Long Name", "s"},
    {"NoFrom", "Subject: s\r\n" + kDate, "", "s", false},
    {"EmptyFrom", "From:\r\nSubject: s\r\n" + kDate, "", "s", true},
    {"NoSubject", kFrom + kDate, "Jo", "", true, false},
    {"EmptySubject", kFrom + "Subject:\r\n" + kDate, "Jo", "", true, true},
    {"NoDate", kFrom + "Subject: s\r\n", "Jo", "s", true, true, false},
    {"NoHeadersAtAll", "", "", "", false, false, false},
    {"NamesAnyCase", "FROM: Jo <jo@x.org>\r\nsubject: lower\r\ndate: x\r\n", "Jo", "lower"},
    {"FirstSubjectWins", WithSubject("first") + "Subject: second\r\n", "Jo", "first"},
    {"MboxFromLineIgnored", "From jo@x Mon Jan  1 00:00:00 2024\r\n" + WithSubject("s"), "Jo", "s"},
};

// Each row becomes a test of its own, such as Envelope/HeaderCases.AuthorAndSubject/Plain, so a
// single case can be run or seen failing by name.
INSTANTIATE_TEST_SUITE_P(Envelope, HeaderCases, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase> &info) {
                             return std::string(info.param.name);
                         });

// The empty line ends the headers even if the body continues with something of the same form.
// Without a display name the author is the address.
TEST(Envelope, BodyIsNotHeader)
{
    mdcore::Envelope env =
        ParseEnvelope("From: a@x.org\r\n\r\nSubject: in the body\r\n", PortableConverter());
    EXPECT_FALSE(env.hasSubject);
    EXPECT_EQ(env.author, "a@x.org");
}

// The address loses its angle brackets but the message id keeps them. The date is handed on as
// text, so one without a time is no error here.
TEST(Envelope, AddressAndIds)
{
    mdcore::Envelope env = ParseEnvelope(
        "From: Jo <jo@example.org>\r\nMessage-ID: <1@x>\r\nDate: Mon, 1 Jan 2024\r\n\r\n",
        PortableConverter());
    EXPECT_EQ(env.authorAddress, "jo@example.org");
    EXPECT_EQ(env.messageId, "<1@x>");
    EXPECT_EQ(env.date, "Mon, 1 Jan 2024");
}

TEST(Envelope, OverlongHeaderBlockIsCut)
{
    std::string msg = "From: Jo <jo@x.org>\r\n";
    // Filling to 100 bytes past the limit puts the whole Subject line out of reach, wherever the
    // last filler line happens to end.
    while (msg.size() < mdcore::kMaxHeaderBlock + 100)
        msg += "X-Filler: 0123456789abcdef\r\n";
    msg += "Subject: beyond the limit\r\n\r\nbody";
    mdcore::Envelope env = ParseEnvelope(msg, PortableConverter());
    // Being cut is no failure: headers before the limit are still used, and the flag tells the
    // caller that a missing subject may only have been out of reach.
    EXPECT_TRUE(env.headerCut);
    EXPECT_EQ(env.author, "Jo");
    EXPECT_FALSE(env.hasSubject);
    // The cut falls at exactly the limit, even in the middle of a line.
    EXPECT_EQ(mdcore::HeaderBlockOf(msg).size(), mdcore::kMaxHeaderBlock);
}

TEST(HeaderBlock, EndsAtFirstEmptyLine)
{
    // The result is the offset of the first body byte, behind the empty line: 6 + 6 + 2 = 14 with
    // CRLF, and 5 + 5 + 1 = 11 below with bare LF.
    EXPECT_EQ(mdcore::FindHeaderEnd("A: 1\r\nB: 2\r\n\r\nbody"), 14u);
    EXPECT_EQ(mdcore::FindHeaderEnd("A: 1\nB: 2\n\nbody"), 11u);
    EXPECT_EQ(mdcore::FindHeaderEnd("\r\nbody"), 2u);
    // A line end after the last header is not enough; without an empty line there is no end to
    // report.
    EXPECT_EQ(mdcore::FindHeaderEnd("A: 1\r\nB: 2\r\n"), std::string_view::npos);
    // The block keeps the line end of its last header but not the empty line. When no empty line
    // is found, all of the text counts as headers and the body is empty.
    EXPECT_EQ(mdcore::HeaderBlockOf("A: 1\r\nB: 2\r\n\r\nbody"), "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(mdcore::HeaderBlockOf("A: 1\r\nB: 2"), "A: 1\r\nB: 2");
    EXPECT_EQ(mdcore::BodyOf("A: 1\n\nbody"), "body");
    EXPECT_EQ(mdcore::BodyOf("A: 1\n"), "");
}

TEST(HeaderParameter, Rfc2231AndQuoted)
{
    const mdcore::TextConverter &conv = PortableConverter();
    EXPECT_EQ(mdcore::HeaderParameter("attachment; filename=\"a b.txt\"", "filename", conv),
              "a b.txt");
    EXPECT_EQ(mdcore::HeaderParameter("attachment; filename=plain.txt", "filename", conv),
              "plain.txt");
    // The extended form is charset, language and value, parted by single quotes. %C3%A9 is one
    // UTF-8 character and comes out as the single byte \xE9.
    EXPECT_EQ(
        mdcore::HeaderParameter("attachment; filename*=utf-8''%C3%A9t%C3%A9.txt", "filename", conv),
        "\xE9t\xE9.txt");
    // Numbered pieces are put together in order. Only a piece whose name ends in a star is
    // percent-encoded, and the charset named in the first one applies to it; the quoted second
    // piece is taken as it stands.
    EXPECT_EQ(mdcore::HeaderParameter(
                  "attachment; filename*0*=iso-8859-1'fr'caf%E9; filename*1=\" menu.txt\"",
                  "filename", conv),
              "caf\xE9 menu.txt");
    // The RFC 2231 form wins over the plain one old mailers read.
    EXPECT_EQ(mdcore::HeaderParameter("attachment; filename=\"old.txt\"; filename*=utf-8''new.txt",
                                      "filename", conv),
              "new.txt");
    // The standard does not allow encoded words inside quotes, but a value written that way is
    // decoded all the same.
    EXPECT_EQ(mdcore::HeaderParameter("image/png; name=\"=?utf-8?q?r=C3=A9sum=C3=A9.png?=\"",
                                      "name", conv),
              "r\xE9sum\xE9.png");
    // Starts as true so that the check below proves the call cleared it, which is how a missing
    // parameter is told from an empty one.
    bool found = true;
    EXPECT_EQ(mdcore::HeaderParameter("inline", "filename", conv, &found), "");
    EXPECT_FALSE(found);
    // The name has to match as a whole: filenames only begins with the name asked for and is
    // passed over.
    EXPECT_EQ(mdcore::HeaderParameter("a; filenames=x; filename=y", "filename", conv), "y");
}

} // namespace

namespace {

TEST(Utf8, ValidityDecidesHowRawBytesAreRead)
{
    EXPECT_TRUE(mdcore::IsValidUtf8("plain"));
    // One sequence each of two, three and four bytes.
    EXPECT_TRUE(mdcore::IsValidUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_TRUE(mdcore::IsValidUtf8("\xEF\xBF\xBD"));      // U+FFFD itself
    EXPECT_FALSE(mdcore::IsValidUtf8("\xC0\xAF"));         // overlong '/'
    EXPECT_FALSE(mdcore::IsValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(mdcore::IsValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(mdcore::IsValidUtf8("\xF0\x9F\x98"));     // cut short
    EXPECT_FALSE(mdcore::IsValidUtf8("\xF0\x9F\x98x"));    // three bytes, then not
    EXPECT_FALSE(mdcore::IsValidUtf8("caf\xE9"));
    // One stray byte makes the whole raw header Windows-1252.
    EXPECT_EQ(mdcore::DecodeHeaderText("\xC3\xA9 \xE9", PortableConverter()), "\xC3\xA9 \xE9");
}

} // namespace

namespace {

TEST(AddressList, EveryMailboxInOrder)
{
    const mdcore::TextConverter &conv = mdcore::PortableConverter();
    // A group's name is dropped and its members are listed like any others. Empty entries between
    // commas give nothing, a comment serves as the name when there is no display name, and an
    // address whose angle bracket is not closed runs to the end. Commas and semicolons inside
    // quotes separate nothing.
    struct Case {
        const char *raw;
        std::vector<std::pair<std::string, std::string>> want; // name, address
    } cases[] = {
        {"", {}},
        {"jo@x", {{"", "jo@x"}}},
        {"\"Doe, Jo\" <jo@x>, ann@y (Ann), <bob@z>",
         {{"Doe, Jo", "jo@x"}, {"Ann", "ann@y"}, {"", "bob@z"}}},
        {"Friends: a@x, \"B; b\" <b@y>;, c@z", {{"", "a@x"}, {"B; b", "b@y"}, {"", "c@z"}}},
        {"=?utf-8?q?J=C3=B6?= <jo@x>,\r\n ,, (just a comment) x@y",
         {{"J\xF6", "jo@x"}, {"just a comment", "x@y"}}},
        {"Unclosed <a@x", {{"Unclosed", "a@x"}}},
    };
    for (const Case &c : cases) {
        std::vector<mdcore::Mailbox> got = mdcore::ParseAddressList(c.raw, conv);
        // Copied into pairs because those can be compared and printed by the test library as they
        // are.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const mdcore::Mailbox &m : got)
            pairs.emplace_back(m.name, m.address);
        EXPECT_EQ(c.want, pairs) << c.raw;
    }
    // A list longer than the limit is cut there: the first kMaxAddresses entries are returned and
    // the rest are left out without an error.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "a@x,";
    EXPECT_EQ(mdcore::kMaxAddresses, mdcore::ParseAddressList(many, conv).size());
}

} // namespace
