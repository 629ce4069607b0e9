// The portable converter (US-ASCII, UTF-8, ISO-8859-1, Windows-1252 into Windows-1252) and
// the charset rules every decoder shares.
#include "mdcore.h"
#include "text_util.h"

#include <cstdint>

namespace mdcore {
namespace {

// Turns mail bytes of a stated or unstated charset into Windows-1252, and Windows-1252 back into
// UTF-8. The portable converter works through Unicode: one source byte or sequence becomes a code
// point, which is then written out, with '?' for what Windows-1252 lacks. Callers with a charset
// name enter through AppendCharsetText, which uses that charset if it can and otherwise falls back
// to AppendRawText, which judges by the bytes alone. Results are appended to the caller's string,
// and the converter keeps no state between calls.
constexpr char32_t kBad = 0xFFFD;

// Windows-1252 0x80..0x9F; the five bytes it leaves undefined map to the same C1 code
// point, as the platform's converter does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i], advancing i; kBad (and *ok false) when malformed.
char32_t NextUtf8(std::string_view s, std::size_t &i, bool *ok = nullptr)
{
    if (ok)
        *ok = false;
    // The lead byte is consumed before any return, so a caller's loop ends even on garbage. i must
    // be below s.size() on entry.
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) {
        if (ok)
            *ok = true;
        return c;
    }
    int extra;
    char32_t cp;
    // C0 and C1 could only begin overlong forms, and F5 upward only values past U+10FFFF, so they
    // are refused as lead bytes, like a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else
        return kBad;
    std::size_t start = i;
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size())
            return kBad;
        unsigned char t = static_cast<unsigned char>(s[i]);
        // i stays on the byte that broke the sequence, which is then decoded afresh: E2 82 41
        // gives one kBad and then 'A'.
        if ((t & 0xC0) != 0x80)
            return kBad;
        cp = (cp << 6) | (t & 0x3F);
        ++i;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        // Only the lead byte is given up here, so E0 80 80 yields kBad three times, once per byte.
        i = start;
        return kBad;
    }
    if (ok)
        *ok = true;
    return cp;
}

char32_t FromCp1252(unsigned char c)
{
    if (c >= 0x80 && c <= 0x9F)
        return kCp1252High[c - 0x80];
    return c;
}

char ToCp1252(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    // U+20AC is found at index 0 and becomes byte 0x80. U+0081 finds itself at index 1, but U+0080
    // is not in the table and becomes '?'.
    for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == cp)
            return static_cast<char>(0x80 + k);
    return '?';
}

void AppendUtf8(char32_t cp, std::string &out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

enum class Source { Unknown, Ascii, Utf8, Latin1, Cp1252 };

Source SourceOf(std::string_view charset)
{
    std::string name = LowerCopy(Trim(charset));
    if (name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968")
        return Source::Ascii;
    if (name == "utf-8" || name == "utf8")
        return Source::Utf8;
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1")
        return Source::Latin1;
    if (name == "windows-1252" || name == "cp1252")
        return Source::Cp1252;
    return Source::Unknown;
}

class Portable final : public TextConverter {
public:
    bool ToAnsi(std::string_view charset, std::string_view bytes, std::string &out) const override
    {
        Source src = SourceOf(charset);
        // Nothing has been appended yet, so the caller can still try another way. A known charset
        // gives true even if characters became '?', and empty bytes merely ask whether the charset
        // is known.
        if (src == Source::Unknown)
            return false;
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            char32_t cp;
            switch (src) {
            case Source::Utf8: cp = NextUtf8(bytes, i); break;
            case Source::Ascii:
                cp = c < 0x80 ? c : kBad;
                ++i;
                break;
            case Source::Latin1:
                cp = c;
                ++i;
                break;
            default:
                cp = FromCp1252(c);
                ++i;
                break;
            }
            out += ToCp1252(cp);
        }
        return true;
    }

    void AnsiToUtf8(std::string_view ansi, std::string &out) const override
    {
        for (unsigned char c : ansi)
            AppendUtf8(FromCp1252(c), out);
    }
};

} // namespace

const TextConverter &PortableConverter()
{
    static const Portable converter;
    return converter;
}

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        // U+FFFD can itself be encoded correctly (EF BF BD), so validity is read from this flag
        // and not from the returned code point.
        bool ok;
        NextUtf8(bytes, i, &ok);
        if (!ok)
            return false;
    }
    return true;
}

void AppendRawText(std::string_view bytes, const TextConverter &conv, std::string &out)
{
    if (IsAllAscii(bytes)) {
        out.append(bytes);
        return;
    }
    // UTF-8 is tried first because other text with high bytes rarely forms valid sequences by
    // chance, while Windows-1252 would accept any bytes.
    if (!conv.ToAnsi(IsValidUtf8(bytes) ? "utf-8" : "windows-1252", bytes, out)) {
        // A converter without either of those still yields something readable.
        for (unsigned char c : bytes)
            out += c < 0x80 ? static_cast<char>(c) : '?';
    }
}

void AppendCharsetText(std::string_view charset, std::string_view bytes, const TextConverter &conv,
                       std::string &out)
{
    charset = Trim(charset);
    bool ascii = charset.empty() || SourceOf(charset) == Source::Ascii;
    // The ASCII test must come before ToAnsi: the portable converter would accept such bytes as
    // US-ASCII, append '?' for each high one and return true, losing what AppendRawText can still
    // recover.
    if ((ascii && !IsAllAscii(bytes)) ||
        !conv.ToAnsi(charset.empty() ? "us-ascii" : charset, bytes, out))
        AppendRawText(bytes, conv, out);
}

} // namespace mdcore
