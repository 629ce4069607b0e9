// The header table both stores of Maildir MAPI must read alike: encoded words in several
// charsets, folding, quoted names, broken words left as written, raw 8-bit text.
#pragma once

#include <windows.h>

#include <string>

struct HeaderCase {
    const char *from;
    const char *subject;
    const wchar_t *author; // what the caller should see, before the ANSI code page
    const wchar_t *expectedSubject;
};

inline const HeaderCase HEADER_CASES[] = {
    {"=?ISO-8859-1?Q?Andr=E9?= <andre@x>", "=?iso-8859-1?b?SGVsbG8gd29ybGQ=?=", L"Andr\u00e9",
     L"Hello world"},
    {"\"Smith, John\" <js@x>", "Folded\r\n\tsubject line", L"Smith, John", L"Folded subject line"},
    {"jo@x", "=?UTF-8?B?w6k=?= =?UTF-8?B?w6k=?= and", L"jo@x", L"\u00e9\u00e9 and"},
    {"<only@x>", "=?UTF-8?Q?broken", L"only@x", L"=?UTF-8?Q?broken"},
    {"=?windows-1252?Q?=80uro?= <e@x>", "\xE2\x82\xAC 5", L"\u20acuro", L"\u20ac 5"},
    {"M\xFCller <m@x>",
     "Gr\xFC\xDF"
     "e",
     L"M\u00fcller", L"Gr\u00fc\u00dfe"},
    {"Kanji <k@x>", "=?UTF-8?B?5pel5pys?=", L"Kanji", L"\u65e5\u672c"},
};

// A wide text in the ANSI code page, '?' for what it cannot hold.
inline std::string Ansi(const wchar_t *text)
{
    char out[512] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, "?", nullptr);
    return out;
}
