// mdcore::TextConverter over the platform's code-page conversion: any charset the system
// knows, into the ANSI code page.
#include "platform/charset_win32.h"

#include <windows.h>

#include <climits>
#include <string>

namespace mdcore {
namespace {

// Names are compared exactly with what Lower returns, so an entry with a capital or a blank would
// never match.
struct CharsetName {
    const char *name;
    unsigned codePage;
};

// MIME charset names (lower case) and the Windows code pages that hold them.
constexpr CharsetName kCharsets[] = {
    {"us-ascii", 20127},     {"ascii", 20127},       {"utf-8", 65001},
    {"utf8", 65001},         {"utf-7", 65000},       {"iso-8859-1", 28591},
    {"latin1", 28591},       {"iso-8859-2", 28592},  {"latin2", 28592},
    {"iso-8859-3", 28593},   {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},   {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"iso-8859-8-i", 28598}, {"iso-8859-9", 28599},  {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},  {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252},  {"windows-1253", 1253}, {"windows-1254", 1254},
    {"windows-1255", 1255},  {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258},  {"cp1250", 1250},       {"cp1251", 1251},
    {"cp1252", 1252},        {"windows-874", 874},   {"tis-620", 874},
    {"koi8-r", 20866},       {"koi8-u", 21866},      {"ibm866", 866},
    {"cp866", 866},          {"ibm437", 437},        {"cp437", 437},
    {"ibm850", 850},         {"cp850", 850},         {"macintosh", 10000},
    {"shift_jis", 932},      {"shift-jis", 932},     {"sjis", 932},
    {"windows-31j", 932},    {"euc-jp", 20932},      {"iso-2022-jp", 50220},
    {"gb2312", 936},         {"gbk", 936},           {"gb18030", 54936},
    {"big5", 950},           {"euc-kr", 949},        {"ks_c_5601-1987", 949},
    {"iso-2022-kr", 50225},  {"windows-949", 949},
};

// Lowers ASCII letters without regard to the locale and drops blanks wherever they stand: " UTF-8
// " gives "utf-8".
std::string Lower(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t')
            continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A character beyond the Basic Multilingual Plane is two UTF-16 units; a code page that
// cannot hold it would otherwise show two replacements for the one character.
std::wstring OneUnitPerCharacter(const std::wstring &wide)
{
    std::wstring out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Only a complete pair collapses to one '?'; a lone surrogate is copied as it is and left
        // to the conversion.
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            out += L'?';
            ++i;
        } else {
            out += wide[i];
        }
    }
    return out;
}

// Wide text into the ANSI code page, '?' for what it cannot hold (no silent best fit).
void AppendAnsi(const std::wstring &original, std::string &out)
{
    // WideCharToMultiByte treats a zero length as an error, so empty text leaves before the call.
    if (original.empty())
        return;
    UINT acp = GetACP();
    bool utf = acp == CP_UTF8;
    const std::wstring wide = utf ? original : OneUnitPerCharacter(original);
    // For UTF-8 the system refuses both WC_NO_BEST_FIT_CHARS and a default character, and the call
    // would fail. UTF-8 can hold surrogate pairs as well, so the pairs stay whole there.
    DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    // The first call only measures and the second fills. Both must get the same text, flags and
    // default character, or n would not fit. With an explicit length no terminator is counted or
    // written.
    int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0,
                                utf ? nullptr : "?", nullptr);
    if (n <= 0)
        return;
    // The converted text goes after what out already holds.
    std::size_t at = out.size();
    out.resize(at + std::size_t(n));
    WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), &out[at], n,
                        utf ? nullptr : "?", nullptr);
}

// Gives UTF-16 text, or an empty string for empty input, input too large or a failed conversion;
// callers cannot tell these apart.
std::wstring Widen(unsigned codePage, std::string_view bytes)
{
    std::wstring wide;
    // The size bound keeps the cast to int below from overflowing.
    if (bytes.empty() || bytes.size() > INT_MAX / 2)
        return wide;
    // The flags stay 0 because code pages such as 65000 (UTF-7) and 50220 (ISO-2022-JP) accept no
    // others.
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0)
        return wide;
    wide.resize(std::size_t(n));
    MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), &wide[0], n);
    return wide;
}

// Holds no state, so the one instance that Win32Converter returns can serve every caller. Both
// conversions go through UTF-16, which Widen produces, and append to out.
class Win32 final : public TextConverter {
public:
    bool ToAnsi(std::string_view charset, std::string_view bytes, std::string &out) const override
    {
        // An unknown charset returns false before out is touched. True means that the charset was
        // known, so empty input also gives true and appends nothing.
        unsigned cp = CodePageForCharset(charset);
        if (cp == 0)
            return false;
        AppendAnsi(Widen(cp, bytes), out);
        return true;
    }

    void AnsiToUtf8(std::string_view ansi, std::string &out) const override
    {
        std::wstring wide = Widen(CP_ACP, ansi);
        if (wide.empty())
            return;
        // CP_UTF8 allows no default character, so the last two arguments must be null.
        int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
        if (n <= 0)
            return;
        std::size_t at = out.size();
        out.resize(at + std::size_t(n));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[at], n, nullptr,
                            nullptr);
    }
};

} // namespace

// Looks the cleaned name up in the table first and reads a number after "cp" only when that finds
// nothing. "x-cp1252" loses its "x-" and is found in the table; "cp737" is not there, so its
// digits build 7, 73, 737.
unsigned CodePageForCharset(std::string_view charset)
{
    std::string name = Lower(charset);
    // "cp1252", "windows-1252", "x-cp1252" and a bare number all name code page 1252.
    if (name.compare(0, 2, "x-") == 0)
        name.erase(0, 2);
    unsigned cp = 0;
    for (const CharsetName &c : kCharsets)
        if (name == c.name)
            cp = c.codePage;
    // At most seven characters means at most five digits, so cp stays at 99999 or below and cannot
    // overflow.
    if (cp == 0 && name.compare(0, 2, "cp") == 0 && name.size() > 2 && name.size() <= 7) {
        for (std::size_t i = 2; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return 0;
            cp = cp * 10 + unsigned(name[i] - '0');
        }
    }
    // Table entries and parsed numbers alike must be installed on this system to count.
    return cp != 0 && IsValidCodePage(cp) ? cp : 0;
}

const TextConverter &Win32Converter()
{
    // Built at the first call; the language makes that initialization happen once even when
    // threads race.
    static const Win32 converter;
    return converter;
}

} // namespace mdcore
