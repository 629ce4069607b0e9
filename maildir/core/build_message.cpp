// Outgoing messages per RFC 5322 and MIME. Design rationale: the caller's text is in its
// ANSI code page, which the receiving side cannot know, so every text is converted to UTF-8
// and declared as such; headers carry it in RFC 2047 B words, the body in quoted-printable.
#include "mdcore.h"
#include "text_util.h"

#include <cstdio>

namespace mdcore {
namespace {

// Longest header line aimed at, not counting CRLF. A single longer word may exceed it, since
// folding happens only at spaces.
constexpr std::size_t kFoldAt = 78;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit digits. A short last group is
// padded with "=": "Ma" gives n = 0x4D6100 and so "TWE=", while "M" gives "TQ==".
std::string EncodeBase64(std::string_view in)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            n |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            n |= static_cast<unsigned char>(in[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Header text on one line: no CR, LF or other control character can start a new header.
std::string OneLine(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return std::string(Trim(out));
}

std::string ToUtf8(std::string_view ansi, const TextConverter &conv)
{
    std::string out;
    conv.AnsiToUtf8(ansi, out);
    return out;
}

// RFC 2047 B words of at most 39 UTF-8 bytes each (64 characters), never splitting a
// character, joined by folding white space.
std::string EncodedWords(std::string_view utf8)
{
    std::string out;
    while (!utf8.empty()) {
        std::size_t take = utf8.size() < 39 ? utf8.size() : 39;
        // utf8[take] is the first byte of the next word. While it is a continuation byte
        // (10xxxxxx) the cut moves back to the start of that character. Stopping at 1 makes the
        // outer loop advance even on malformed input.
        while (take < utf8.size() && take > 1 &&
               (static_cast<unsigned char>(utf8[take]) & 0xC0) == 0x80)
            --take;
        if (!out.empty())
            out += "\r\n ";
        out += "=?utf-8?B?" + EncodeBase64(utf8.substr(0, take)) + "?=";
        utf8.remove_prefix(take);
    }
    return out;
}

// Decides whether header text must go out as encoded words. Plain text containing "=?" is encoded
// too, because a reader could otherwise take it for an encoded word and decode it.
bool NeedsEncoding(std::string_view utf8)
{
    if (!IsAllAscii(utf8) || utf8.find("=?") != std::string_view::npos)
        return true;
    std::size_t word = 0;
    for (char c : utf8) {
        word = c == ' ' ? 0 : word + 1;
        if (word > 900)
            return true; // too long for a line even when folded
    }
    return false;
}

// "Name: value" folded at spaces near kFoldAt.
std::string UnstructuredHeader(std::string_view name, std::string_view ansi,
                               const TextConverter &conv)
{
    std::string utf8 = ToUtf8(OneLine(ansi), conv);
    std::string out(name);
    out += ": ";
    if (NeedsEncoding(utf8))
        return out + EncodedWords(utf8) + "\r\n";
    std::size_t lineStart = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Searching from pos + 1 makes each piece after the first begin with its own space. When a
        // break is put before such a piece, that space becomes the white space a continuation line
        // must start with, so unfolding restores the text unchanged.
        std::size_t space = utf8.find(' ', pos + 1);
        std::size_t end = space == std::string::npos ? utf8.size() : space;
        if (out.size() - lineStart + (end - pos) > kFoldAt && pos > 0 && utf8[pos] == ' ') {
            out += "\r\n";
            lineStart = out.size();
        }
        out.append(utf8, pos, end - pos);
        pos = end;
    }
    return out + "\r\n";
}

// The characters RFC 5322 allows in an atom. The dot is not among them, so DisplayName puts "J.
// Doe" in quotes, and IdPart has to admit the dot separately.
bool IsAtext(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Picks one of three forms: encoded words when NeedsEncoding says so, bare text when it consists
// of atoms and spaces, otherwise a quoted string with quotes and backslashes escaped. "Doe, J"
// needs the quotes, as its comma would split the address list. An empty name stays empty, which
// MailboxText relies on.
std::string DisplayName(std::string_view ansi, const TextConverter &conv)
{
    std::string utf8 = ToUtf8(OneLine(ansi), conv);
    if (NeedsEncoding(utf8))
        return EncodedWords(utf8);
    bool atoms = true;
    for (char c : utf8)
        if (!IsAtext(c) && c != ' ')
            atoms = false;
    if (atoms)
        return utf8;
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string MailboxText(const OutgoingAddress &a, const TextConverter &conv)
{
    // The address goes into the header as it is, without encoding or escaping, so BuildMessage
    // must have checked it with IsSafeAddress beforehand.
    std::string address(PlainAddress(a.address));
    std::string name = DisplayName(a.name, conv);
    return name.empty() ? address : name + " <" + address + ">";
}

// Puts each mailbox on a line of its own, with the space after CRLF marking a continuation. An
// empty list would give a header without a value, so BuildMessage calls this only for lists with
// entries.
std::string AddressHeader(std::string_view name, const std::vector<OutgoingAddress> &list,
                          const TextConverter &conv)
{
    std::string out(name);
    out += ": ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ",\r\n ";
        out += MailboxText(list[i], conv);
    }
    return out + "\r\n";
}

// Reduces text to characters that may stand in a Message-ID and cuts it to 200. The fallback is
// used when nothing is left, so neither side of the "@" is ever empty.
std::string IdPart(std::string_view s, std::string_view fallback)
{
    std::string out;
    for (char c : s)
        if (IsAtext(c) || c == '.')
            out += c;
    if (out.size() > 200)
        out.resize(200);
    return out.empty() ? std::string(fallback) : out;
}

// Line ends as CRLF.
std::string CrlfText(std::string_view in)
{
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' || in[i] == '\n') {
            out += "\r\n";
            // CR LF is one line end, so its LF is skipped. A lone CR or a lone LF also becomes
            // CRLF.
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Tells whether the body must be encoded instead of sent as 7bit. It expects the output of
// CrlfText. Bytes outside ASCII, control characters other than tab, and lines longer than 76
// characters all call for encoding; a line of exactly 76 passes.
bool NeedsQuotedPrintable(std::string_view crlfText)
{
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < crlfText.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(crlfText[i]);
        if (c == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n') {
            if (i > 0 && IsWsp(crlfText[i - 1]))
                return true; // could be stripped in transit
            lineLength = 0;
            ++i;
            continue;
        }
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7F || ++lineLength > 76)
            return true;
    }
    return false;
}

std::string QuotedPrintable(std::string_view crlfText)
{
    std::string out;
    std::size_t pos = 0;
    // The test is <= so that text ending in CRLF gets one more pass with an empty line, which
    // finds no line end and leaves the loop.
    while (pos <= crlfText.size()) {
        std::size_t eol = crlfText.find("\r\n", pos);
        std::size_t end = eol == std::string_view::npos ? crlfText.size() : eol;
        std::string_view line = crlfText.substr(pos, end - pos);
        std::size_t lineLength = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            char token[4];
            bool last = i + 1 == line.size();
            // Space and tab stay literal except at the end of a line, where they become "=20" or
            // "=09" because transport may strip them. The "=" itself must become "=3D", or a
            // decoder would read it as an escape.
            if ((c >= 33 && c <= 126 && c != '=') || (IsWsp(line[i]) && !last)) {
                token[0] = line[i];
                token[1] = 0;
            } else {
                std::snprintf(token, sizeof token, "=%02X", c);
            }
            // A token is one literal character or a three-character escape, and it is added whole.
            // With 73 characters on the line, "=3D" would make 76, so the soft break comes first
            // and the escape is not split.
            std::size_t n = token[1] ? 3 : 1;
            if (lineLength + n > 75) { // room for the soft break's "="
                out += "=\r\n";
                lineLength = 0;
            }
            out.append(token, n);
            lineLength += n;
        }
        if (eol == std::string_view::npos)
            break;
        out += "\r\n";
        pos = eol + 2;
    }
    return out;
}

// Text part headers and body, the body ending in CRLF.
std::string TextPart(std::string_view ansiBody, const TextConverter &conv)
{
    std::string body = CrlfText(ToUtf8(ansiBody, conv));
    bool qp = NeedsQuotedPrintable(body);
    std::string out = "Content-Type: text/plain; charset=utf-8\r\n";
    out += qp ? "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
              : "Content-Transfer-Encoding: 7bit\r\n\r\n";
    out += qp ? QuotedPrintable(body) : body;
    // An empty body needs nothing added, since the blank line after the headers already ends in
    // CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    return out;
}

// filename / name parameters: quoted when plain ASCII, else RFC 2231 sections (and an
// RFC 2047 word in name= for mail readers that only know that).
std::string FileParameters(std::string_view param, std::string_view utf8Name, bool encodedWord)
{
    // The quoted form has no escaping here, so a name with a quote or backslash takes an encoded
    // form, as does one longer than 200 bytes.
    bool plain = !NeedsEncoding(utf8Name) && utf8Name.size() <= 200 &&
                 utf8Name.find_first_of("\"\\") == std::string_view::npos;
    if (plain)
        return std::string(param) + "=\"" + std::string(utf8Name) + "\"";
    if (encodedWord)
        return std::string(param) + "=\"" + EncodedWords(utf8Name) + "\"";
    std::string pct;
    std::vector<std::string> sections;
    // Only the first section carries the charset and the empty language tag. The name "é" becomes
    // filename*0*=utf-8''%C3%A9.
    std::string current = "utf-8''";
    for (unsigned char c : utf8Name) {
        char buf[4];
        // Characters that may stand unescaped in an extended value. "%", "'" and "*" are left out
        // because they have a meaning of their own in this syntax.
        bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            buf[0] = static_cast<char>(c);
            buf[1] = 0;
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
        }
        current += buf;
        // Checked after a whole character or %XX escape was added, so no escape is split between
        // sections. A section is at most 62 characters long.
        if (current.size() >= 60) {
            sections.push_back(current);
            current.clear();
        }
    }
    // The rest that did not reach 60 characters. When the name ended just as a section was filled,
    // current is empty and no empty section is added.
    if (!current.empty() || sections.empty())
        sections.push_back(current);
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i)
            out += ";\r\n ";
        out += std::string(param) + "*" + std::to_string(i) + "*=" + sections[i];
    }
    return out;
}

// Builds the headers and the base64 body of one attachment. Any directory in the name is dropped,
// whichever slash it uses, and a name with nothing left becomes "attachment". The data is always
// declared as application/octet-stream; empty data gives a part with no body lines.
std::string AttachmentPart(const OutgoingAttachment &a, const TextConverter &conv)
{
    std::string_view name = a.fileName;
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name = name.substr(slash + 1);
    std::string utf8 = ToUtf8(OneLine(name), conv);
    if (utf8.empty())
        utf8 = "attachment";
    std::string out = "Content-Type: application/octet-stream;\r\n " +
                      FileParameters("name", utf8, true) + "\r\n";
    out +=
        "Content-Disposition: attachment;\r\n " + FileParameters("filename", utf8, false) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    std::string b64 = EncodeBase64(a.data);
    // MIME limits encoded lines to 76 characters. That is a multiple of four, so no base64 group
    // is broken across lines.
    for (std::size_t i = 0; i < b64.size(); i += 76)
        out += b64.substr(i, 76) + "\r\n";
    return out;
}

} // namespace

std::string_view PlainAddress(std::string_view address)
{
    address = Trim(address);
    if (StartsWithNoCase(address, "smtp:"))
        address.remove_prefix(5);
    return Trim(address);
}

// Expects the output of PlainAddress, as the colon of a remaining prefix is refused. Also refused
// are spaces, control characters, bytes outside ASCII, and the punctuation that would end the
// angle brackets or start another address. It does not check that there is an "@".
bool IsSafeAddress(std::string_view address)
{
    if (address.empty() || address.size() > 254)
        return false;
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F ||
            std::string_view("<>()[],;:\"\\").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string FormatRfc5322Date(std::int64_t utcSeconds, int utcOffsetMinutes)
{
    if (utcOffsetMinutes > 23 * 60 + 59)
        utcOffsetMinutes = 23 * 60 + 59;
    if (utcOffsetMinutes < -(23 * 60 + 59))
        utcOffsetMinutes = -(23 * 60 + 59);
    // Years 1970 to 9999: four digits, and no overflow for any input.
    if (utcSeconds < 0)
        utcSeconds = 0;
    // The day held back lets the largest offset be added without reaching year 10000.
    if (utcSeconds > 253402300799 - 86400)
        utcSeconds = 253402300799 - 86400;
    std::int64_t local = utcSeconds + std::int64_t(utcOffsetMinutes) * 60;
    // Rounds down also below zero, which a negative offset can cause near 1970. For 0 seconds and
    // offset -60, local is -3600, days is -1 and secs is 82800, giving "Wed, 31 Dec 1969 23:00:00
    // -0100".
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    std::int64_t secs = local - days * 86400;
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March here, so that the leap day falls at the end of the year.
    // January and February are therefore mp 10 and 11, and belong to the following calendar year,
    // hence the 1 added below.
    std::int64_t mp = (5 * doy + 2) / 153;
    int day = int(doy - (153 * mp + 2) / 5 + 1);
    int month = int(mp < 10 ? mp + 3 : mp - 9);
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Adding 11 keeps the sum positive for negative days: day 0 gives 4, "Thu", and day -1 gives
    // 3, "Wed".
    int weekday = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04lld %02d:%02d:%02d %c%02d%02d", kDays[weekday],
                  day, kMonths[month - 1], year, int(secs / 3600), int(secs / 60 % 60),
                  int(secs % 60), utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buf;
}

// Assembles the complete message and moves it into out at the end; when an address is refused it
// returns false and out keeps its old content.
bool BuildMessage(const OutgoingMessage &msg, const TextConverter &conv, std::string &out,
                  bool senderCopy)
{
    if (!IsSafeAddress(PlainAddress(msg.from.address)))
        return false;
    // Bcc addresses are checked even when no Bcc header will be written, so the verdict is the
    // same for both values of senderCopy.
    for (const auto *list : {&msg.to, &msg.cc, &msg.bcc})
        for (const OutgoingAddress &a : *list)
            if (!IsSafeAddress(PlainAddress(a.address)))
                return false;

    std::string m = "Date: " + FormatRfc5322Date(msg.date, msg.utcOffsetMinutes) + "\r\n";
    m += "From: " + MailboxText(msg.from, conv) + "\r\n";
    if (!msg.to.empty())
        m += AddressHeader("To", msg.to, conv);
    if (!msg.cc.empty())
        m += AddressHeader("Cc", msg.cc, conv);
    // Only the sender's copy names the Bcc recipients; the others must not learn of them.
    if (senderCopy && !msg.bcc.empty())
        m += AddressHeader("Bcc", msg.bcc, conv);
    m += UnstructuredHeader("Subject", msg.subject, conv);
    std::string left = IdPart(msg.messageIdLeft, "mdmapi");
    std::string domain = IdPart(msg.messageIdDomain, "localhost");
    m += "Message-ID: <" + left + "@" + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    if (msg.attachments.empty()) {
        m += TextPart(msg.body, conv);
    } else {
        // "=_" cannot occur in base64 or quoted-printable text, so no part can end early.
        // A hash of what makes the message unique.
        std::uint64_t h = Fnv1a64(left + "@" + domain + std::to_string(msg.date));
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        std::string boundary = std::string("=_mdmapi_") + hex;
        m += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
        m += "This is a message in MIME format.\r\n";
        // The CRLF before "--" belongs to the delimiter, not to the part before it.
        m += "\r\n--" + boundary + "\r\n" + TextPart(msg.body, conv);
        for (const OutgoingAttachment &a : msg.attachments)
            m += "\r\n--" + boundary + "\r\n" + AttachmentPart(a, conv);
        m += "\r\n--" + boundary + "--\r\n";
    }
    out = std::move(m);
    return true;
}

} // namespace mdcore
