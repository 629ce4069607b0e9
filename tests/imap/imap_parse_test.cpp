// The IMAP wire format without a server: responses a server may send (and ones it must not),
// the strings, sets and dates our commands send, and the attachment count of a structure.
#include <gtest/gtest.h>

#include "imap/imap_parse.h"
#include "net/sasl.h"

namespace {

// One response object is used for several parses here, so each parse has to replace what the one
// before it left.
TEST(ImapResponse, StatusResponses)
{
    ImapResponse r;
    ASSERT_TRUE(ParseImapResponse("* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", &r));
    EXPECT_EQ(r.tag, "*");
    EXPECT_EQ(r.status, "OK");
    EXPECT_EQ(r.code, "UIDVALIDITY");
    EXPECT_EQ(r.codeArgs, "3857529045");
    EXPECT_EQ(r.text, "UIDs valid");

    // The status comes back in upper case whatever the server sent, so "no" is compared as "NO".
    ASSERT_TRUE(ParseImapResponse("Q7 no [AUTHENTICATIONFAILED] Authentication failed.\r\n", &r));
    EXPECT_EQ(r.tag, "Q7");
    EXPECT_EQ(r.status, "NO");
    EXPECT_EQ(r.code, "AUTHENTICATIONFAILED");
    EXPECT_EQ(r.text, "Authentication failed.");

    // The arguments of a code are kept as raw text, parentheses and backslashes included, and not
    // split into values.
    ASSERT_TRUE(ParseImapResponse("* OK [PERMANENTFLAGS (\\Seen \\*)] Limited\r\n", &r));
    EXPECT_EQ(r.code, "PERMANENTFLAGS");
    EXPECT_EQ(r.codeArgs, "(\\Seen \\*)");

    // Free text may hold anything but a line end: parentheses, quotes, braces.
    ASSERT_TRUE(ParseImapResponse("* BYE so long ( \" {3}x\r\n", &r));
    EXPECT_EQ(r.status, "BYE");
    EXPECT_EQ(r.text, "so long ( \" {3}x");

    ASSERT_TRUE(ParseImapResponse("+ idling\r\n", &r));
    EXPECT_EQ(r.tag, "+");
    EXPECT_EQ(r.text, "idling");
    // A continuation request may be a bare plus sign with no space or text after it.
    ASSERT_TRUE(ParseImapResponse("+\r\n", &r));
    EXPECT_EQ(r.tag, "+");
}

TEST(ImapResponse, DataResponses)
{
    ImapResponse r;
    // A number in front of the keyword goes into number, not into values.
    ASSERT_TRUE(ParseImapResponse("* 23 EXISTS\r\n", &r));
    EXPECT_TRUE(r.hasNumber);
    EXPECT_EQ(r.number, 23u);
    EXPECT_EQ(r.keyword, "EXISTS");

    ASSERT_TRUE(ParseImapResponse("* LIST (\\HasNoChildren \\Trash) \".\" Trash\r\n", &r));
    EXPECT_EQ(r.keyword, "LIST");
    ASSERT_EQ(r.values.size(), 3u);
    ASSERT_EQ(r.values[0].kind, ImapValue::List);
    EXPECT_EQ(r.values[0].items[1].text, "\\Trash");
    EXPECT_EQ(r.values[1].kind, ImapValue::String);
    EXPECT_EQ(r.values[2].text, "Trash");

    // The literal is exactly 8 bytes: A, space, quote, b, quote, backslash, space, c. Within it
    // quotes and backslashes are plain data, unlike in a quoted string.
    ASSERT_TRUE(ParseImapResponse("* LIST () NIL {8}\r\nA \"b\"\\ c\r\n", &r));
    EXPECT_EQ(r.values[1].kind, ImapValue::Nil);
    EXPECT_EQ(r.values[2].text, "A \"b\"\\ c");

    ASSERT_TRUE(ParseImapResponse("* SEARCH 2 84 882\r\n", &r));
    ASSERT_EQ(r.values.size(), 3u);
    EXPECT_EQ(r.values[2].text, "882");
    // Follows a SEARCH with three hits in the same object: an empty result must not keep the old
    // values.
    ASSERT_TRUE(ParseImapResponse("* SEARCH\r\n", &r));
    EXPECT_TRUE(r.values.empty());

    // The 30 bytes of the literal are 11 for the From line, 17 for the Subject line and 2 for the
    // empty line. They hold an unpaired quote, so BODYSTRUCTURE after them is found only if the
    // parser skips by count and does not read the content as syntax.
    const char fetch[] =
        "* 12 FETCH (UID 4827 FLAGS (\\Seen) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
        "BODY[HEADER.FIELDS (FROM SUBJECT)] {30}\r\nFrom: a@b\r\nSubject: (x) \"y\r\n\r\n"
        " BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"US-ASCII\") NIL NIL \"7BIT\" 3028 92 "
        "NIL NIL NIL NIL))\r\n";
    ASSERT_TRUE(ParseImapResponse(fetch, &r));
    EXPECT_EQ(r.keyword, "FETCH");
    ASSERT_EQ(r.values.size(), 1u);
    // Item names are matched without regard to case: "uid" finds UID.
    const ImapValue *uid = FetchItem(r.values[0], "uid");
    ASSERT_NE(uid, nullptr);
    EXPECT_EQ(uid->text, "4827");
    // The section with its inner spaces and parentheses is part of the item's name.
    const ImapValue *headers = FetchItem(r.values[0], "BODY[HEADER.FIELDS (FROM SUBJECT)]");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(headers->text, "From: a@b\r\nSubject: (x) \"y\r\n\r\n");
    ASSERT_NE(FetchItem(r.values[0], "BODYSTRUCTURE"), nullptr);
    // An item the server did not send gives null, not an empty value.
    EXPECT_EQ(FetchItem(r.values[0], "RFC822.SIZE"), nullptr);
}

TEST(ImapResponse, MalformedIsRefused)
{
    // Each entry breaks one rule. Among the numbers, "short)" and its line end make only 8 of the
    // 10 bytes announced, the 20-digit literal size does not fit in 64 bits, and 4294967296 is one
    // more than 32 bits can hold.
    const char *cases[] = {
        "",
        "\r\n",
        "* OK no line end",
        "*OK glued\r\n",
        "Q1 FETCH (UID 1)\r\n",           // a tagged response must be a status
        "* LIST (\\Noselect \".\" x\r\n", // unclosed list
        "* LIST () \"unterminated\r\n",
        "* LIST () \"bad \\escape\" x\r\n",
        "* 1 FETCH (BODY[] {10}\r\nshort)\r\n", // the literal runs past the response
        "* 1 FETCH (BODY[] {99999999999999999999}\r\n)\r\n",
        "* 1 FETCH (BODY[HEADER.FIELDS (FROM) {3}\r\nabc)\r\n", // section not closed
        "* 1 FETCH (UID 1))\r\n",
        "* 1 FETCH (UID 1)\r\nQ1 OK two responses\r\n",
        "* OK [UIDVALIDITY 1 no close\r\n",
        "* 4294967296 EXISTS\r\n",
        "%% not imap\r\n",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        ImapResponse r;
        EXPECT_FALSE(ParseImapResponse(c, &r));
    }
}

// Depth alone is no reason to lose a response, since the values after the deep list are still
// wanted.
TEST(ImapResponse, NestingAndSizeAreBoundedNotRefused)
{
    // Lists deeper than the bound are read over: the response stands, the deep part is not kept.
    std::string deep = "* LIST " + std::string(IMAP_MAX_NESTING + 5, '(') +
                       std::string(IMAP_MAX_NESTING + 5, ')') + " \".\" x\r\n";
    ImapResponse r;
    ASSERT_TRUE(ParseImapResponse(deep, &r));
    ASSERT_EQ(r.values.size(), 3u);
    EXPECT_EQ(r.values[2].text, "x");
    // Follows the first item from list to list. The wire holds IMAP_MAX_NESTING + 5 lists;
    // starting at the outermost, IMAP_MAX_NESTING steps lead to the last one kept, which is marked
    // truncated in place of the 4 below it.
    const ImapValue *v = &r.values[0];
    int depth = 0;
    while (!v->items.empty()) {
        v = &v->items[0];
        ++depth;
    }
    EXPECT_EQ(depth, IMAP_MAX_NESTING);
    EXPECT_TRUE(v->truncated);
    std::string fine = "* LIST " + std::string(10, '(') + std::string(10, ')') + " \".\" x\r\n";
    EXPECT_TRUE(ParseImapResponse(fine, &r));
    // What is read over must still be IMAP.
    for (const char *bad : {"* LIST (", "* LIST ((\"open", "* LIST (({5}\r\nab"}) {
        // The balanced run of parentheses goes past the bound, so the error has to be noticed
        // while reading over. The first prefix leaves one list open and the second a quoted
        // string. In the third the literal takes "ab" and three opening parentheses as its 5
        // bytes, which leaves one closing parenthesis too many.
        std::string wire = std::string(bad) + std::string(IMAP_MAX_NESTING + 5, '(') +
                           std::string(IMAP_MAX_NESTING + 5, ')') + " x\r\n";
        EXPECT_FALSE(ParseImapResponse(wire, &r)) << bad;
    }
}

// The line is passed without its CRLF, and an announcement counts only at its very end.
TEST(ImapResponse, LiteralAnnouncements)
{
    std::uint64_t size = 0;
    EXPECT_TRUE(LiteralAtLineEnd("* 1 FETCH (BODY[] {42}", &size));
    EXPECT_EQ(size, 42u);
    // The plus marks a literal that the sender does not hold back until the other side agrees; the
    // size is read the same way.
    EXPECT_TRUE(LiteralAtLineEnd("x {7+}", &size));
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(LiteralAtLineEnd("* OK done", &size));
    EXPECT_FALSE(LiteralAtLineEnd("x {}", &size));
    EXPECT_FALSE(LiteralAtLineEnd("x {4a}", &size));
}

TEST(ImapCommandText, StringsCannotInject)
{
    // The text decides how a string is sent: printable ASCII goes in quotes, with quote and
    // backslash escaped; a line end or an 8-bit byte forces a literal, whose length tells the
    // server where the data stops. Otherwise the text after "a\r\n" would reach the server as a
    // command of its own.
    struct Case {
        const char *text;
        // The length is given because one case contains a NUL, where a length taken from the C
        // string would stop at 3 instead of 5.
        size_t length;
        // False for a NUL, which neither form of string can carry here.
        bool sendable;
        ImapStringForm form;
        const char *quoted; // for the quoted form
    } cases[] = {
        {"alice", 5, true, ImapStringForm::Quoted, "\"alice\""},
        {"pa\"ss\\word", 10, true, ImapStringForm::Quoted, "\"pa\\\"ss\\\\word\""},
        {"", 0, true, ImapStringForm::Quoted, "\"\""},
        {"a\r\nQ9 DELETE INBOX", 18, true, ImapStringForm::Literal, nullptr},
        {"line\nfeed", 9, true, ImapStringForm::Literal, nullptr},
        {"caf\xc3\xa9", 5, true, ImapStringForm::Literal, nullptr},
        {"nul\0x", 5, false, ImapStringForm::Quoted, nullptr},
    };
    for (const Case &c : cases) {
        std::string text(c.text, c.length);
        SCOPED_TRACE(text);
        ImapStringForm form;
        EXPECT_EQ(ImapStringFormOf(text, &form), c.sendable);
        // With nothing to send, the form has no meaning and is not compared.
        if (!c.sendable)
            continue;
        EXPECT_EQ(form, c.form);
        if (c.quoted != nullptr) {
            EXPECT_EQ(ImapQuoted(text), c.quoted);
        }
    }
    ImapStringForm form;
    // Length matters as well: these are plain letters that would otherwise be quoted, but 1001 of
    // them go as a literal.
    ASSERT_TRUE(ImapStringFormOf(std::string(1001, 'a'), &form));
    EXPECT_EQ(form, ImapStringForm::Literal);
}

TEST(ImapCommandText, SequenceSets)
{
    EXPECT_EQ(ImapSequenceSet({}), "");
    EXPECT_EQ(ImapSequenceSet({7}), "7");
    // Neighbours join into a range and the repeated 8 is dropped: 7, 8, 8, 9 becomes 7:9, while 5
    // and 12 stand alone.
    EXPECT_EQ(ImapSequenceSet({1, 2, 3, 5, 7, 8, 8, 9, 12}), "1:3,5,7:9,12");
    std::vector<std::uint32_t> uids;
    // A range may be written backwards: 9:8 gives 8 and 9, in rising order.
    ASSERT_TRUE(ParseImapSequenceSet("1:3,7,9:8", 100, &uids));
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{1, 2, 3, 7, 8, 9}));
    // The star means the highest number in the mailbox, which the text alone does not tell.
    EXPECT_FALSE(ParseImapSequenceSet("1:*", 100, &uids));
    EXPECT_FALSE(ParseImapSequenceSet("1,", 100, &uids));
    // Without a bound, these few characters would unfold into more than four billion entries.
    EXPECT_FALSE(ParseImapSequenceSet("1:4294967295", 100, &uids));
}

// The offset is taken off the local time to get UTC seconds: 02:44:25 -0700 is 09:44:25 UTC, and
// 01:30 +0130 is midnight. A day below 10 may come with a leading space or as a single digit. A
// missing zone is refused, not taken as UTC.
TEST(ImapCommandText, InternalDates)
{
    struct Case {
        const char *text;
        bool ok;
        std::int64_t utc;
    } cases[] = {
        {"17-Jul-1996 02:44:25 -0700", true, 837596665},
        {" 1-Jan-2026 00:00:00 +0000", true, 1767225600},
        {"1-Jan-2026 01:30:00 +0130", true, 1767225600},
        {"29-Feb-2024 12:00:00 +0000", true, 1709208000},
        {"17-Jly-1996 02:44:25 -0700", false, 0},
        {"17-Jul-1996 02:44:25", false, 0},
        {"17-Jul-1996 25:44:25 -0700", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t utc = 0;
        EXPECT_EQ(ParseImapDate(c.text, &utc), c.ok);
        if (c.ok) {
            EXPECT_EQ(utc, c.utc);
        }
    }
}

// Wraps a bare structure in a FETCH response, so the cases go through the real parser.
ImapValue StructureOf(const std::string &text)
{
    ImapResponse r;
    std::string wire = "* 1 FETCH (BODYSTRUCTURE " + text + ")\r\n";
    EXPECT_TRUE(ParseImapResponse(wire, &r)) << text;
    const ImapValue *s = r.values.empty() ? nullptr : FetchItem(r.values[0], "BODYSTRUCTURE");
    // Returned by value, as the pointer leads into the local response. When the item is missing
    // the caller gets a default value.
    return s != nullptr ? *s : ImapValue();
}

TEST(ImapBodyStructure, AttachmentCount)
{
    const char text[] =
        "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)";
    const char pdf[] = "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 100 NIL "
                       "(\"attachment\" (\"filename\" \"a.pdf\")) NIL NIL)";
    // The disposition alone makes an attachment; a file name is not needed.
    const char noName[] = "(\"application\" \"octet-stream\" NIL NIL NIL \"base64\" 100 NIL "
                          "(\"attachment\" NIL) NIL NIL)";
    // Here it is the other way round: the disposition is inline, but the part has a file name, in
    // the encoded "filename*" form, and so it counts.
    const char inlineName[] = "(\"image\" \"png\" NIL NIL NIL \"base64\" 100 NIL "
                              "(\"inline\" (\"filename*\" \"utf-8''b%C3%A9.png\")) NIL NIL)";
    // A forwarded message without disposition or name does not count, and neither does the text
    // inside it.
    const char rfc822[] = "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 500 "
                          "(NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL) "
                          "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)"
                          " 20 NIL NIL NIL NIL)";
    struct Case {
        std::string structure;
        bool ok;
        std::uint32_t count;
    } cases[] = {
        {text, true, 0},
        {pdf, true, 1},
        {noName, true, 1},
        {inlineName, true, 1},
        {rfc822, true, 0},
        {std::string("(") + text + " " + pdf + " " + noName + " \"mixed\" NIL NIL NIL NIL)", true,
         2},
        {std::string("((") + text + " " + text + " \"alternative\") " + pdf + " \"mixed\")", true,
         1},
        // Dovecot writes the parts with no space between them, as the grammar has it.
        {std::string("(") + text + pdf + noName + " \"mixed\" (\"boundary\" \"b\") NIL NIL NIL)",
         true, 2},
        {"(\"text\")", false, 0},
        {"()", false, 0},
        {"NIL", false, 0},
        {std::string("(") + text + ")", false, 0}, // a multipart with no subtype
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.structure);
        // Starts at a value no case expects, so a count of 0 has to be written by the call and
        // cannot be left over.
        std::uint32_t count = 99;
        // A structure that makes no sense gives false, so a caller can tell it from mail with no
        // attachments.
        EXPECT_EQ(CountAttachments(StructureOf(c.structure), &count), c.ok);
        if (c.ok) {
            EXPECT_EQ(count, c.count);
        }
    }
}

// The structures of hostile mail: 70 multiparts one in another beside an attachment; 450
// attachments (a line of about 100 KB); 20,000 parts, more values than a response keeps.
// Each is read with the header fields that follow it, and counted as far as it was kept.
TEST(ImapBodyStructure, HostileStructuresStillGiveTheEnvelope)
{
    const std::string text =
        "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)";
    const std::string file = "(\"application\" \"octet-stream\" (\"name\" \"f.bin\") NIL NIL "
                             "\"base64\" 4 NIL (\"attachment\" (\"filename\" \"f.bin\")) NIL NIL)";
    std::string deep = text;
    // Each pass wraps the structure once more, putting the text 70 multiparts down.
    for (int i = 0; i < 70; ++i)
        deep = "(" + deep + " \"mixed\" (\"boundary\" \"d\") NIL NIL NIL)";
    // The attachment comes after the deep part, directly in the outermost multipart. It is counted
    // only if the reader finds the right closing parenthesis of what it did not keep.
    deep = "(" + deep + file + " \"mixed\" (\"boundary\" \"top\") NIL NIL NIL)";
    // One text part followed by the given number of attachments, all side by side in one
    // multipart.
    auto many = [&](int files) {
        std::string out = "(" + text;
        for (int i = 0; i < files; ++i)
            out += file;
        return out + " \"mixed\" (\"boundary\" \"w\") NIL NIL NIL)";
    };
    struct Case {
        const char *what;
        std::string structure;
        // 0 means that no exact number is expected, only more than 100.
        std::uint32_t count;
    } cases[] = {
        {"70 nested multiparts", deep, 1},
        {"450 attachments", many(450), 450},
        {"20,000 parts", many(20000), 0}, // counted up to the bound of parts looked at
    };
    const std::string headers = "Subject: Still here\r\n\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The header literal comes after the structure, so finding its text intact shows that the
        // parser was still in step when the structure ended.
        std::string wire = "* 7 FETCH (UID 70 BODYSTRUCTURE " + c.structure +
                           " BODY[HEADER.FIELDS (SUBJECT)] {" + std::to_string(headers.size()) +
                           "}\r\n" + headers + ")\r\n";
        ImapResponse r;
        ASSERT_TRUE(ParseImapResponse(wire, &r));
        ASSERT_EQ(r.values.size(), 1u);
        const ImapValue *subject = FetchItem(r.values[0], "BODY[HEADER.FIELDS (SUBJECT)]");
        ASSERT_NE(subject, nullptr);
        EXPECT_EQ(subject->text, headers);
        const ImapValue *structure = FetchItem(r.values[0], "BODYSTRUCTURE");
        ASSERT_NE(structure, nullptr);
        std::uint32_t count = 0;
        // A structure kept only in part still counts as valid, and the number is then a lower one.
        ASSERT_TRUE(CountAttachments(*structure, &count));
        if (c.count != 0)
            EXPECT_EQ(count, c.count);
        else
            EXPECT_GT(count, 100u);
    }
}

TEST(ImapFolderNames, ModifiedUtf7)
{
    // Each pair is checked in both directions. An ampersand is written "&-", and other characters
    // outside printable ASCII go as UTF-16 in base64 without padding, with a comma in place of the
    // slash. U+1F4E7 is the surrogate pair D83D DCE7, whose 4 bytes give the 6 characters
    // "2D3c5w". The tab is encoded too, though it is ASCII.
    struct Case {
        std::u16string name;
        const char *wire;
    } cases[] = {
        {u"INBOX", "INBOX"},
        {u"R&D", "R&-D"},
        {u"Bo\u00EEte d'envoi", "Bo&AO4-te d'envoi"},
        {u"\u00C9l\u00E9ments supprim\u00E9s", "&AMk-l&AOk-ments supprim&AOk-s"},
        {u"~peter/mail/\u53F0\u5317/\u65E5\u672C\u8A9E", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {u"\U0001F4E7 Mail", "&2D3c5w- Mail"},
        {u"Tab\there", "Tab&AAk-here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(ImapModifiedUtf7(c.name), c.wire);
        std::u16string back;
        ASSERT_TRUE(ImapFromModifiedUtf7(c.wire, &back));
        EXPECT_TRUE(back == c.name);
    }
    std::u16string name;
    // One name must have one spelling. "&AOl-" decodes to the same letter as "&AOk-" but has a
    // leftover bit set, and "&AGE-" encodes a plain "a" that has to stand for itself. Others lack
    // the closing minus or hold a raw control or 8-bit byte.
    for (const char *bad : {"&", "&AOk", "&AOk&-", "&AOl-", "&-&", "&AGE-", "&&-", "&Jjo!-", "\x01",
                            "caf\xC3\xA9", "&-"}) {
        SCOPED_TRACE(bad);
        bool ok = ImapFromModifiedUtf7(bad, &name);
        // "&-" is the one valid entry, the escaped ampersand, and shows that the others are not
        // refused merely for starting with "&".
        EXPECT_EQ(ok, std::string(bad) == "&-");
    }
}

// Arguments may be views into the object's own buffer, so the old bytes must stay readable until
// they have been copied.
TEST(SecretText, GrowsCopiesAndWipes)
{
    SecretText a("pass");
    for (int i = 0; i < 10; ++i)
        a.Append(a.view()); // from inside itself, growing each time
    // Each round doubles the text: 4 characters times 2 to the power of 10 is 4096.
    EXPECT_EQ(a.size(), 4u << 10);
    EXPECT_EQ(a.view().substr(0, 8), "passpass");
    SecretText b = a;
    // Characters 4 to 7 are the second "pass". The source lies in the buffer being replaced, and
    // the copy in b must keep its full length afterwards.
    a = a.view().substr(4, 4); // from inside itself again
    EXPECT_EQ(a, "pass");
    EXPECT_EQ(b.size(), 4u << 10);
    b.Wipe();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.view(), "");
    EXPECT_EQ(Base64Secret("pass"), "cGFzcw==");
}

// The message is a NUL, the user, a NUL and the password: 13 bytes, which give 20 base64
// characters ending in two equals signs.
TEST(SaslPlain, Base64)
{
    SecretText plain;
    ASSERT_TRUE(SaslPlainMessage("alice", "secret", &plain));
    EXPECT_EQ(plain, "AGFsaWNlAHNlY3JldA==");
    // NUL is the separator, so a user name containing one would shift the fields and is refused.
    // The explicit length 3 keeps the NUL in the string.
    EXPECT_FALSE(SaslPlainMessage(std::string("a\0b", 3), "secret", &plain));
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode(""), "");
}

} // namespace
