// MIME structure: attachment count, the note text, attachments, transfer decoding and
// names safe to write.
#include "mdcore.h"
#include "text_util.h"

namespace mdcore {
namespace {

// One instance goes by reference through the whole recursion, so the part limit, the count and the
// "note already taken" state hold across all nesting levels, not per multipart.
struct Walk {
    const TextConverter &conv;
    ParsedMessage *msg; // null when only counting
    bool withData;
    unsigned count = 0;
    std::size_t parts = 0;
    bool haveNote = false;
};

// "Text/Plain; charset=utf-8" gives "text/plain". Without a ';' find returns npos and substr keeps
// the whole value; an empty value stays empty, which VisitPart takes as text/plain.
std::string MediaType(std::string_view contentType)
{
    return LowerCopy(Trim(contentType.substr(0, contentType.find(';'))));
}

std::string TransferDecode(const PartFields &f, std::string_view body)
{
    std::string cte = LowerCopy(f.encoding);
    if (cte == "base64")
        return DecodeBase64(body);
    if (cte == "quoted-printable")
        return DecodeQuotedPrintable(body);
    return std::string(body);
}

// Line ends as CRLF, and no NUL to cut a C string short.
std::string WindowsText(std::string_view in)
{
    std::string out;
    out.reserve(in.size() + in.size() / 32);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\r') {
            out += "\r\n";
            // A CRLF pair is consumed as one break; a lone CR or LF also becomes one CRLF, so
            // "\r\r\n" gives two.
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c == '\0' ? ' ' : c;
        }
    }
    return out;
}

// Where a delimiter line "--boundary" (or the closing "--boundary--") starts, from `from` on;
// the rest of its line may hold only white space.
std::size_t FindDelimiter(std::string_view body, std::string_view delim, std::size_t from)
{
    for (std::size_t p = body.find(delim, from); p != std::string_view::npos;
         p = body.find(delim, p + 1)) {
        // A match in the middle of a line is text, not a delimiter; the search goes on one byte
        // later. Offset 0 counts as a line start.
        if (p != 0 && body[p - 1] != '\n')
            continue;
        std::size_t q = p + delim.size();
        if (body.substr(q, 2) == "--")
            q += 2;
        while (q < body.size() && IsWsp(body[q]))
            ++q;
        // Anything else after the boundary rejects the match: with boundary "ab", the line "--abc"
        // belongs to the content.
        if (q == body.size() || body[q] == '\r' || body[q] == '\n')
            return p;
    }
    return std::string_view::npos;
}

void VisitPart(std::string_view part, int depth, Walk &w);

// Whatever precedes the first delimiter is skipped, and each part runs from the line after one
// delimiter to the next. When no further delimiter follows, the last part takes the rest of the
// body.
void VisitChildren(std::string_view body, std::string_view boundary, int depth, Walk &w)
{
    std::string delim = "--";
    delim.append(boundary);
    std::size_t d = FindDelimiter(body, delim, 0);
    while (d != std::string_view::npos && w.parts < kMaxMimeParts) {
        std::size_t after = d + delim.size();
        if (body.substr(after, 2) == "--")
            return; // closing delimiter
        // A delimiter with no line after it starts no part, as in AttachmentCounter::Delimiter.
        std::size_t eol = body.find('\n', after);
        if (eol == std::string_view::npos)
            return;
        std::size_t start = eol + 1;
        std::size_t next = FindDelimiter(body, delim, start);
        std::size_t end = next == std::string_view::npos ? body.size() : next;
        // The line break before a delimiter belongs to the delimiter.
        if (next != std::string_view::npos) {
            // At most one LF and one CR go, so blank lines ending the content stay. The end >
            // start tests matter when two delimiter lines follow each other: the part is empty,
            // and cutting further would make end - start wrap around.
            if (end > start && body[end - 1] == '\n')
                --end;
            if (end > start && body[end - 1] == '\r')
                --end;
        }
        VisitPart(body.substr(start, end - start), depth + 1, w);
        // The delimiter that ended this part opens the next one, so it is not searched for again.
        d = next;
    }
}

void VisitPart(std::string_view part, int depth, Walk &w)
{
    // The message itself is part 1, which leaves at most 999 nested parts; AttachmentCounter
    // starts parts_ at 1 for the same limit.
    if (++w.parts > kMaxMimeParts)
        return;
    std::string_view header = HeaderBlockOf(part);
    std::string_view body = BodyOf(part);
    PartFields fields = ReadPartFields(header);
    const std::string &type = fields.type;
    std::string boundary;
    PartKind kind = Classify(fields, depth, w.conv, &boundary);
    if (kind == PartKind::Children) {
        VisitChildren(body, boundary, depth, w);
        return;
    }
    std::string media = MediaType(type);
    if (kind == PartKind::Attachment) {
        ++w.count;
        // Counted before this return, so counting and parsing agree on the number of attachments.
        if (!w.msg)
            return;
        Attachment a;
        const std::string &disposition = fields.disposition;
        bool named = false;
        a.fileName = HeaderParameter(disposition, "filename", w.conv, &named);
        // The Content-Type name is used only when there is no filename parameter at all; one that
        // is present but empty is kept.
        if (!named)
            a.fileName = HeaderParameter(type, "name", w.conv);
        a.fileName = std::string(Trim(a.fileName));
        a.contentType = media.empty() ? "text/plain" : media;
        a.isInline = StartsWithNoCase(Trim(disposition), "inline");
        if (w.withData)
            a.data = TransferDecode(fields, body);
        w.msg->attachments.push_back(std::move(a));
        return;
    }
    if (w.msg && !w.haveNote && (media.empty() || media == "text/plain")) {
        // Set even if the text turns out empty: the first suitable part wins and later ones never
        // replace it.
        w.haveNote = true;
        std::string text;
        AppendCharsetText(RawParameter(type, "charset"), TransferDecode(fields, body), w.conv,
                          text);
        w.msg->noteText = WindowsText(text);
    }
}

} // namespace

// The stem before the first '.' or ':' decides, less its trailing spaces and dots: "Con .txt"
// becomes "Con" and matches, while "com10" has five characters and does not.
bool IsDeviceName(std::string_view name)
{
    std::string_view base = name.substr(0, name.find_first_of(".:"));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
        base.remove_suffix(1);
    static constexpr std::string_view kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view n : kNames)
        if (EqualsNoCase(base, n))
            return true;
    if (base.size() != 4 || !(StartsWithNoCase(base, "com") || StartsWithNoCase(base, "lpt")))
        return false;
    // The digits, and the superscripts one, two and three of Windows-1252.
    unsigned char digit = static_cast<unsigned char>(base[3]);
    // The unsigned copy is needed: where char is signed, 0xB9 would be negative and never compare
    // equal.
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

PartFields ReadPartFields(std::string_view header)
{
    static constexpr std::string_view kNames[3] = {"Content-Type", "Content-Disposition",
                                                   "Content-Transfer-Encoding"};
    std::string values[3];
    bool found[3];
    HeaderValues(header, kNames, values, found, 3);
    // The index ties each name to its value, so kNames and this list must keep the same order.
    return {std::move(values[0]), std::move(values[1]), std::move(values[2])};
}

// Shared with AttachmentCounter, which passes its stack size as depth, so both see the same
// structure. Use *boundary only when the result is Children; it may also be filled when the
// boundary was refused.
PartKind Classify(const PartFields &f, int depth, const TextConverter &conv, std::string *boundary)
{
    if (StartsWithNoCase(Trim(std::string_view(f.type).substr(0, f.type.find(';'))),
                         "multipart/") &&
        depth < kMaxMimeDepth) {
        *boundary = RawParameter(f.type, "boundary");
        // 200 is also the boundary length AttachmentCounter::kLineKeep has room for; raise both
        // together. A multipart refused here is treated as a single part.
        if (!boundary->empty() && boundary->size() <= 200)
            return PartKind::Children;
    }
    return IsAttachmentPart(f.disposition, f.type, conv) ? PartKind::Attachment : PartKind::Other;
}

unsigned AttachmentCount(std::string_view wholeMessage)
{
    Walk w{PortableConverter(), nullptr, false};
    VisitPart(wholeMessage, 0, w);
    return w.count;
}

ParsedMessage ParseMessage(std::string_view wholeMessage, const TextConverter &conv,
                           bool withAttachmentData)
{
    ParsedMessage msg;
    msg.envelope = ParseEnvelope(wholeMessage, conv);
    Walk w{conv, &msg, withAttachmentData};
    VisitPart(wholeMessage, 0, w);
    return msg;
}

// Each character adds 6 bits and a byte leaves once 8 are held. "TWE=" holds 18 bits: "Ma" is
// written and the 2 left over are dropped.
std::string DecodeBase64(std::string_view in)
{
    std::string out;
    out.reserve(in.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = Base64Value(c);
        if (v < 0) {
            if (c == '=')
                break;
            continue; // line breaks and stray characters
        }
        // Bits already written may stay in acc: the mask hides them, and unsigned shifting drops
        // them off the top. No more than 12 bits are ever pending.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// Works line by line: "a=3D  \r\nb=\r\nc" gives "a=\r\nbc". Hard breaks keep the form they had, LF
// or CRLF.
std::string DecodeQuotedPrintable(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t eol = in.find('\n', pos);
        std::size_t next = eol == std::string_view::npos ? in.size() : eol + 1;
        std::string_view line = in.substr(pos, next - pos);
        std::string_view lineBreak;
        if (!line.empty() && line.back() == '\n') {
            std::size_t cut = line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1;
            lineBreak = line.substr(line.size() - cut);
            line.remove_suffix(cut);
        }
        pos = next;
        // Trailing white space was added in transport; "=" at the end is a soft break.
        while (!line.empty() && IsWsp(line.back()))
            line.remove_suffix(1);
        // Tested after the trimming, so "b= " still ends in a soft break.
        bool soft = !line.empty() && line.back() == '=';
        if (soft)
            line.remove_suffix(1);
        AppendHexUnescaped(line, '=', out);
        if (!soft)
            out.append(lineBreak);
    }
    return out;
}

std::string SafeFileName(std::string_view name)
{
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name = name.substr(slash + 1);
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            out += '_';
        else
            out += c;
    }
    // Windows drops trailing dots and spaces, and leading ones hide or confuse.
    std::string_view trimmed = out;
    while (!trimmed.empty() && (trimmed.front() == '.' || trimmed.front() == ' '))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' '))
        trimmed.remove_suffix(1);
    std::string base(trimmed.substr(0, trimmed.find('.')));
    std::string ext;
    std::size_t dot = trimmed.rfind('.');
    // The extension counts from the last dot and has at most 11 characters with it; a longer one
    // is cut like the rest of the name.
    if (dot != std::string_view::npos && trimmed.size() - dot <= 11)
        ext = trimmed.substr(dot);
    std::string result(trimmed);
    if (result.empty())
        return "attachment";
    // Done before the length cut, so the added '_' counts towards the limit.
    if (IsDeviceName(Trim(base)))
        result = "_" + result;
    constexpr std::size_t kMax = 100;
    // As ext is at most 11 long, the subtraction cannot wrap: 150 characters ending in ".pdf"
    // become 96 plus 4.
    if (result.size() > kMax)
        result = result.substr(0, kMax - ext.size()) + ext;
    return result;
}

} // namespace mdcore
