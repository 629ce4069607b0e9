// Small text helpers of the core: its own files use them, and so do the rooms above it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mdcore.h"

namespace mdcore {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string LowerCopy(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = LowerAscii(c);
    return out;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

inline bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

inline bool IsWsp(char c) { return c == ' ' || c == '\t'; }
inline bool IsSpaceOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpaceOrBreak(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpaceOrBreak(s.back()))
        s.remove_suffix(1);
    return s;
}

inline bool IsAllAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// -1 when c is not a hex digit.
inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 6-bit value of a base64 digit; -1 for anything else, "=" included.
inline int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// `text` onto `out` with each `escape` and two hex digits turned into that byte; an escape
// not followed by two hex digits is copied as it stands.
inline void AppendHexUnescaped(std::string_view text, char escape, std::string &out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        int hi = -1, lo = -1;
        if (text[i] == escape && i + 2 < text.size()) {
            hi = HexValue(text[i + 1]);
            lo = HexValue(text[i + 2]);
        }
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
}

// Strict base64 for encoded words: false on any character outside the alphabet.
bool DecodeBase64Strict(std::string_view in, std::string &out);

// Raw 8-bit text: UTF-8 when valid, else Windows-1252; plain ASCII is copied.
void AppendRawText(std::string_view bytes, const TextConverter &conv, std::string &out);

// Bytes in `charset`, falling back to the raw rule when the converter does not know it or
// the charset is US-ASCII (or missing) and the bytes are not.
void AppendCharsetText(std::string_view charset, std::string_view bytes, const TextConverter &conv,
                       std::string &out);

// The plain (not RFC 2231) value of a header parameter as written, unquoted, not decoded:
// for values compared byte for byte, such as a multipart boundary.
std::string RawParameter(std::string_view rawValue, std::string_view param);

// The first value of each of `count` names, as HeaderValue gives it, in one pass over the block
// (a block scanned once per field costs a pass per field).
void HeaderValues(std::string_view headerBlock, const std::string_view *names, std::string *values,
                  bool *found, std::size_t count);

// A part with a file name or Content-Disposition: attachment, from those two header values.
bool IsAttachmentPart(std::string_view disposition, std::string_view contentType,
                      const TextConverter &conv);

// A MIME part's fields, read in one pass over its header.
struct PartFields {
    std::string type, disposition, encoding;
};
PartFields ReadPartFields(std::string_view header);

enum class PartKind { Children, Attachment, Other };
// A multipart part whose children are walked (its boundary in *boundary), an attachment, or
// anything else: the one rule for the full walk and for the counter.
PartKind Classify(const PartFields &f, int depth, const TextConverter &conv, std::string *boundary);

// FNV-1a, 64 bits: the short stable names the library makes from longer texts (a cut
// identifier, an index file's name, a MIME boundary). Never for security.
inline std::uint64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace mdcore
