// MIME: attachment counts, the note text, attachment names and bytes, transfer decoding.
#include "mdcore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mdcore::PortableConverter;

// Has no Content-Type and no closing empty line on purpose. Whatever is appended must bring the
// rest of the header and the empty line itself.
const std::string kTop = "From: Jo <jo@x.org>\r\nSubject: s\r\nMIME-Version: 1.0\r\n";

// The result begins with its own Content-Type header, so it can follow kTop or be passed in again
// as a part of another multipart. The preamble and epilogue lines are there to be ignored.
std::string Multipart(const std::string &subtype, const std::string &boundary,
                      const std::vector<std::string> &parts, bool close = true)
{
    std::string s = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary +
                    "\"\r\n\r\npreamble\r\n";
    // The CRLF after a part belongs to the delimiter that follows, not to the part. That is why
    // the note text of kText is expected as "Hello." without a line end.
    for (const std::string &p : parts)
        s += "--" + boundary + "\r\n" + p + "\r\n";
    if (close)
        s += "--" + boundary + "--\r\nepilogue\r\n";
    return s;
}

const std::string kText = "Content-Type: text/plain; charset=us-ascii\r\n\r\nHello.";
const std::string kHtml = "Content-Type: text/html\r\n\r\n<p>Hello.</p>";
// The body decodes to the five bytes %PDF-, which the test of names and bytes compares against.
const std::string kPdf =
    "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=";
// Counts as an attachment through its disposition alone, without a name.
const std::string kUnnamedAttachment =
    "Content-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\nxyz";
// Counts although it is inline, because it has a file name. The image below has none and does not
// count.
const std::string kNamedInlineImage =
    "Content-Type: image/png; name=\"logo.png\"\r\nContent-Disposition: inline; "
    "filename=\"logo.png\"\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw0KGgo=";
const std::string kUnnamedInlineImage =
    "Content-Type: image/png\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw0KGgo=";

// The multipart field is what the parsed envelope should say, which can differ from the declared
// type: without a boundary the message is handled as a single part.
struct CountCase {
    const char *name;
    std::string message;
    unsigned count;
    bool multipart;
};

// Wraps from the inside out, so d0 is the boundary nearest to the attachment. Each level gets its
// own boundary, so one level's delimiter is not simply that of another.
std::string Nested(int depth)
{
    std::string inner = kPdf;
    for (int i = 0; i < depth; ++i)
        inner = Multipart("mixed", "d" + std::to_string(i), {inner});
    return kTop + inner;
}

class CountCases : public testing::TestWithParam<CountCase> {};

// The counter fed the message in pieces of `step` bytes (0: whole).
unsigned CountInPieces(const std::string &message, std::size_t step)
{
    mdcore::AttachmentCounter counter;
    // One more than the size, so the first piece takes in everything and the step cannot be zero.
    if (step == 0)
        step = message.size() + 1;
    // Stops as soon as the counter says it is done, so an answer given too early would show up as
    // a wrong count.
    for (std::size_t at = 0; at < message.size() && !counter.Done(); at += step)
        counter.Feed(std::string_view(message).substr(at, step));
    return counter.Finish();
}

// Counting in one go, counting in pieces and parsing in full must all agree on what an attachment
// is. A piece size of 1 puts a break inside each delimiter and each CRLF.
TEST_P(CountCases, CountsAndParsesTheSameParts)
{
    const CountCase &c = GetParam();
    EXPECT_EQ(mdcore::AttachmentCount(c.message), c.count);
    for (std::size_t step : {0, 1, 2, 3, 7, 64, 4096})
        EXPECT_EQ(CountInPieces(c.message, step), c.count) << "in pieces of " << step;
    mdcore::ParsedMessage msg = mdcore::ParseMessage(c.message, PortableConverter());
    EXPECT_EQ(msg.attachments.size(), c.count);
    EXPECT_EQ(msg.envelope.multipart, c.multipart);
    if (!c.multipart) {
        // A message that is not multipart has at most one attachment, itself, so the flag and the
        // count must say the same.
        EXPECT_EQ(msg.envelope.singlePartIsAttachment, c.count == 1);
    }
}

// The forwarded message is opaque: the two PDFs inside it add nothing. In the prefix case the line
// --b-inner begins with --b but must not end the outer part, so one PDF inside and one outside
// make 2. A multipart that is not closed still counts the parts it has.
const CountCase kCountCases[] = {
    {"None", kTop + "\r\nJust text.\r\n", 0, false},
    {"NoneInMultipart", kTop + Multipart("alternative", "b1", {kText, kHtml}), 0, true},
    {"One", kTop + Multipart("mixed", "b1", {kText, kPdf}), 1, true},
    {"UnnamedDispositionAttachment", kTop + Multipart("mixed", "b1", {kText, kUnnamedAttachment}),
     1, true},
    {"Nested",
     kTop + Multipart("mixed", "outer",
                      {Multipart("alternative", "alt", {kText, kHtml}),
                       Multipart("mixed", "inner", {kPdf, kUnnamedAttachment})}),
     2, true},
    {"InlineImageWithName",
     kTop + Multipart("related", "rel", {kHtml, kNamedInlineImage, kUnnamedInlineImage}), 1, true},
    {"SinglePartAttachment", kTop + "Content-Type: application/pdf; name=\"x.pdf\"\r\n\r\n%PDF", 1,
     false},
    {"ForwardedMessageNotLookedInto",
     kTop + Multipart("mixed", "fw",
                      {kText, "Content-Type: message/rfc822\r\n\r\n" + kTop +
                                  Multipart("mixed", "x", {kPdf, kPdf})}),
     0, true},
    {"BoundaryPrefixOfInnerBoundary",
     kTop + Multipart("mixed", "b", {Multipart("mixed", "b-inner", {kText, kPdf}), kPdf}), 2, true},
    {"Unterminated", kTop + Multipart("mixed", "b1", {kText, kPdf, kPdf}, false), 2, true},
    {"MultipartWithoutBoundary", kTop + "Content-Type: multipart/mixed\r\n\r\n--x\r\n" + kPdf, 0,
     false},
    {"LfOnly",
     "Subject: s\nContent-Type: multipart/mixed; boundary=q\n\n--q\n"
     "Content-Disposition: attachment; filename=a\n\nx\n--q--\n",
     1, true},
    {"DeepNestingWithinLimit", Nested(mdcore::kMaxMimeDepth), 1, true},
    // Beyond the depth limit the innermost multipart is opaque: nothing to count.
    {"NestingBeyondLimit", Nested(mdcore::kMaxMimeDepth + 1), 0, true},
};

INSTANTIATE_TEST_SUITE_P(Mime, CountCases, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Mime, CounterStopsWhereNothingCanChangeTheCount)
{
    // The outermost multipart closes: an epilogue that looks like more parts is not read.
    std::string closed = kTop + Multipart("mixed", "b1", {kText, kPdf});
    // Uses the same boundary again, so only the closing delimiter already seen keeps this PDF from
    // being counted.
    std::string more = "--b1\r\n" + kPdf + "\r\n--b1--\r\n";
    mdcore::AttachmentCounter counter;
    counter.Feed(closed);
    EXPECT_TRUE(counter.Done());
    EXPECT_EQ(mdcore::AttachmentCount(closed + more), 1u);
    EXPECT_EQ(counter.Finish(), 1u);

    // A single part has told everything once its header ends.
    mdcore::AttachmentCounter single;
    // The body is not needed: type, name and disposition are all in the header, so a caller can
    // stop reading here.
    single.Feed(kTop + "Content-Type: application/pdf; name=\"x.pdf\"\r\n\r\n");
    EXPECT_TRUE(single.Done());
    EXPECT_EQ(single.Finish(), 1u);

    // Still open: more may come.
    mdcore::AttachmentCounter open;
    std::string unterminated = kTop + Multipart("mixed", "b1", {kText, kPdf}, false);
    // Finish can be called on a message that breaks off and then counts what has been seen so far.
    open.Feed(unterminated);
    EXPECT_FALSE(open.Done());
    EXPECT_EQ(open.Finish(), 1u);
}

TEST(Mime, CounterReadsLongLinesAndDelimitersAcrossPieces)
{
    // A delimiter with trailing blanks far past what a line keeps, and a body line of a megabyte.
    std::string boundary(200, 'q');
    std::string big(1 << 20, 'A');
    // The last delimiter look-alike has an x after the boundary, so the PDF behind it is only body
    // text of the unnamed attachment. That leaves the first PDF and the unnamed part, 2 in all.
    std::string message = kTop + "Content-Type: multipart/mixed; boundary=\"" + boundary +
                          "\"\r\n\r\n--" + boundary + std::string(5000, ' ') + "\r\n" + kPdf + big +
                          "\r\n--" + boundary + "\t \r\n" + kUnnamedAttachment + "\r\n--" +
                          boundary + "x\r\n" + kPdf + "\r\n--" + boundary + "--\r\n";
    unsigned expected = mdcore::AttachmentCount(message);
    EXPECT_EQ(expected, 2u) << "a boundary followed by more than blanks is no delimiter";
    // A delimiter here is 202 characters with its dashes and the closing one 204, so steps of
    // about that size put the breaks at shifting places in and around them.
    for (std::size_t step : {0, 1, 5, 203, 204, 205, 65536})
        EXPECT_EQ(CountInPieces(message, step), expected) << "in pieces of " << step;
}

TEST(Mime, HostileNestingAndPartCountsStayBounded)
{
    // Thousands of levels must not recurse thousands deep.
    std::string deep = kTop;
    for (int i = 0; i < 5000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n";
    EXPECT_EQ(mdcore::AttachmentCount(deep), 0u);
    // Only the range of the count is fixed, so the way the limit treats containers may change.
    // Reading in pieces must still stop at the same number as reading at once.
    std::vector<std::string> many(3000, kUnnamedAttachment);
    std::string wide = kTop + Multipart("mixed", "w", many);
    EXPECT_LE(mdcore::AttachmentCount(wide), mdcore::kMaxMimeParts);
    EXPECT_GT(mdcore::AttachmentCount(wide), 0u);
    EXPECT_EQ(CountInPieces(deep, 0), 0u);
    EXPECT_EQ(CountInPieces(wide, 100), mdcore::AttachmentCount(wide));
}

TEST(Mime, NoteTextIsFirstPlainPartDecoded)
{
    // The = at the line end is a soft break, so "tr=" and "=E8s" join into one word, while the
    // real line break after it stays.
    std::string qp = "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
                     "quoted-printable\r\n\r\ncaf=E9 au lait, tr=\r\n=E8s bon\r\nsecond line";
    std::string b64 =
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "R3LDvMOfZQpsaW5lIDI=\r\n";
    // The search goes into the nested multipart first and passes over the HTML part. The second
    // plain part is not added to the note.
    mdcore::ParsedMessage m = mdcore::ParseMessage(
        kTop + Multipart("mixed", "b", {Multipart("alternative", "a", {kHtml, qp}), b64, kPdf}),
        PortableConverter());
    EXPECT_EQ(m.noteText, "caf\xE9 au lait, tr\xE8s bon\r\nsecond line");

    m = mdcore::ParseMessage(kTop + Multipart("mixed", "b", {kPdf, b64}), PortableConverter());
    // The decoded base64 holds a bare LF, which comes out as CRLF like the other line ends of a
    // note.
    EXPECT_EQ(m.noteText, "Gr\xFC\xDF"
                          "e\r\nline 2");
}

TEST(Mime, NoteTextOfSinglePartMessages)
{
    // An unknown charset does not lose the text, and a message with only HTML has an empty note.
    // The last row gives its length, 22, because a string made from the bare literal would end at
    // the NUL; in the note that NUL becomes a space.
    struct {
        std::string message, note;
    } cases[] = {
        {"Subject: s\n\nno type\nsecond\n", "no type\r\nsecond\r\n"},
        // Declared US-ASCII but 8-bit: read as UTF-8 when valid, else Windows-1252.
        {"Content-Type: text/plain; charset=us-ascii\r\n\r\nGr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xFC\xDF"
         "e"},
        {"Content-Type: text/plain\r\n\r\ncaf\xE9", "caf\xE9"},
        {"Content-Type: text/plain; charset=x-unknown\r\n\r\nplain", "plain"},
        {"Content-Type: text/html\r\n\r\n<p>no plain text</p>", ""},
        {std::string("Subject: s\r\n\r\nnul\0byte", 22), "nul byte"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mdcore::ParseMessage(c.message, PortableConverter()).noteText, c.note)
            << c.message;
}

TEST(Mime, AttachmentNamesAndBytes)
{
    std::string rfc2231 =
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n "
        "filename*=utf-8''%C3%A9t%C3%A9.txt\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        "\r\nl=C3=A0";
    // Has no disposition, so the name alone makes this text part an attachment. The name is joined
    // from three pieces, of which only the first is percent-encoded.
    std::string continued =
        "Content-Type: text/plain; name*0*=iso-8859-1''r%E9; name*1=\"sum\"; name*2=\"e.txt\""
        "\r\n\r\nplain attachment";
    std::string message =
        kTop + Multipart("mixed", "b", {kText, kPdf, rfc2231, continued, kNamedInlineImage});
    mdcore::ParsedMessage m = mdcore::ParseMessage(message, PortableConverter());
    // Five parts but four attachments, since the plain text became the note.
    ASSERT_EQ(m.attachments.size(), 4u);
    EXPECT_EQ(m.noteText, "Hello.");
    EXPECT_EQ(m.attachments[0].fileName, "a.pdf");
    EXPECT_EQ(m.attachments[0].contentType, "application/pdf");
    EXPECT_EQ(m.attachments[0].data, "%PDF-");
    EXPECT_EQ(m.attachments[1].fileName, "\xE9t\xE9.txt");
    EXPECT_EQ(m.attachments[1].data, "l\xC3\xA0"); // bytes as sent, not converted
    EXPECT_EQ(m.attachments[2].fileName, "r\xE9sume.txt");
    EXPECT_EQ(m.attachments[2].data, "plain attachment");
    EXPECT_EQ(m.attachments[3].fileName, "logo.png");
    EXPECT_TRUE(m.attachments[3].isInline);
    // The CR and LF bytes in this data must come through as they are; line ends are adjusted in
    // the note only.
    EXPECT_EQ(m.attachments[3].data, std::string("\x89PNG\r\n\x1a\n", 8));

    // With false as the last argument the attachments are still listed and named, but their bytes
    // are left out.
    mdcore::ParsedMessage names = mdcore::ParseMessage(message, PortableConverter(), false);
    ASSERT_EQ(names.attachments.size(), 4u);
    EXPECT_EQ(names.attachments[1].fileName, "\xE9t\xE9.txt");
    EXPECT_TRUE(names.attachments[0].data.empty());
}

TEST(TransferDecoding, Base64AndQuotedPrintable)
{
    EXPECT_EQ(mdcore::DecodeBase64("SGVs\r\nbG8=\r\n"), "Hello");
    // Missing padding is accepted, and in the next line characters outside the base64 alphabet are
    // skipped.
    EXPECT_EQ(mdcore::DecodeBase64("SGVsbG8"), "Hello");
    EXPECT_EQ(mdcore::DecodeBase64("S#G!Vs bG8="), "Hello");
    // =3D gives an equals sign, the = at the line end joins b and c, and the blanks before the
    // real line break are dropped. The invalid =ZZ and the incomplete =4 stay as written.
    EXPECT_EQ(mdcore::DecodeQuotedPrintable("a=3Db=\r\nc  \r\nd=ZZ=4"), "a=bc\r\nd=ZZ=4");
    EXPECT_EQ(mdcore::DecodeQuotedPrintable("x=\ny\n=41=\n"), "xy\nA");
    // A lone = at the very end is taken as a soft break with nothing after it.
    EXPECT_EQ(mdcore::DecodeQuotedPrintable("="), "");
}

TEST(SafeFileName, KeepsFilesWhereTheyBelong)
{
    // Folders are dropped for both kinds of slash, and characters Windows does not allow in names
    // become underscores. Device names are reserved there in any case and with any extension, so
    // they get an underscore in front; console.txt only begins like one. Dots and blanks at the
    // ends go, and if nothing is left the name is "attachment".
    struct {
        std::string in, out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../evil.exe", "evil.exe"},
        {"C:\\Windows\\system.ini", "system.ini"},
        {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"tab\there.txt", "tab_here.txt"},
        {"CON.txt", "_CON.txt"},
        {"lpt1", "_lpt1"},
        {"console.txt", "console.txt"},
        {"...", "attachment"},
        {"", "attachment"},
        {" .hidden. ", "hidden"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mdcore::SafeFileName(c.in), c.out) << c.in;
    std::string longName = std::string(300, 'n') + ".pdf";
    std::string cut = mdcore::SafeFileName(longName);
    // The cut is taken from the stem, so the extension survives: 96 letters and ".pdf" make 100.
    EXPECT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut.substr(96), ".pdf");
}

} // namespace
