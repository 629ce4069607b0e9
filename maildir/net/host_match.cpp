/*
 * Compares the host a client asked for with the names in a certificate, by string work alone. The
 * host is first tried as an IP address; if it parses, only the address entries are compared, byte
 * by byte. Otherwise it is put in lower case, freed of a final dot, checked for its form and held
 * against the DNS entries, with the common name as a fallback. A malformed name on either side
 * counts as no match.
 */
#include "net/host_match.h"

#include <cctype>
#include <cstdint>

namespace {

// tolower gets an unsigned char because a negative value other than EOF is outside its domain.
std::string Lower(const std::string &text)
{
    std::string out = text;
    for (char &ch : out)
        ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return out;
}

bool IsLabelChar(unsigned char ch) { return isalnum(ch) || ch == '-' || ch == '_'; }

// A name of labels of letters, digits, '-' (and '_', which some names hold), none empty.
bool IsHostName(const std::string &name)
{
    if (name.empty() || name.size() > 253)
        return false;
    // Length of the current label. Zero at a dot or at the end means an empty label, so "a..b",
    // ".a" and "a." are refused; this is why callers strip a final dot first.
    size_t label = 0;
    for (unsigned char ch : name) {
        if (ch == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if (!IsLabelChar(ch) || ++label > 63) {
            return false;
        }
    }
    return label != 0;
}

// host must already be in lower case and without a final dot, since only the pattern is normalized
// here.
bool MatchesName(const std::string &host, std::string pattern)
{
    pattern = Lower(pattern);
    if (!pattern.empty() && pattern.back() == '.')
        pattern.pop_back();
    if (pattern.compare(0, 2, "*.") != 0)
        return IsHostName(pattern) && pattern == host;
    std::string rest = pattern.substr(2);
    // The wildcard needs a registered domain under it: two labels at least after it.
    if (!IsHostName(rest) || rest.find('.') == std::string::npos)
        return false;
    // Cutting the host at its first dot makes the wildcard stand for one label: against
    // "*.example.org", "mail.example.org" leaves "example.org" and matches, while
    // "a.b.example.org" leaves "b.example.org" and does not.
    size_t dot = host.find('.');
    if (dot == std::string::npos || dot == 0 || host.substr(dot + 1) != rest)
        return false;
    // An internationalized label is never matched by a wildcard.
    return host.compare(0, 4, "xn--") != 0;
}

bool ParseIpv4(const std::string &text, std::string *bytes)
{
    bytes->clear();
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos])) &&
               pos - start < 3)
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        // Refuses an empty part, a value over 255 and a leading zero, since some parsers read
        // "010" as octal. A lone "0" passes.
        if (pos == start || value > 255 || (pos - start > 1 && text[start] == '0'))
            return false;
        bytes->push_back(static_cast<char>(value));
    }
    // A fourth digit in the last part, as in "1.2.3.1234", is left unread by the loop and fails
    // here.
    return pos == text.size();
}

bool ParseIpv6(std::string text, std::string *bytes)
{
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // Groups before "::" go to head and those after it to tail, because the number of zero groups
    // between them is known only at the end.
    std::vector<std::uint16_t> head, tail;
    bool gap = false;
    size_t pos = 0;
    if (text.compare(0, 2, "::") == 0) {
        gap = true;
        pos = 2;
    }
    std::string v4;
    while (pos < text.size()) {
        size_t end = text.find(':', pos);
        std::string group =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end == std::string::npos && group.find('.') != std::string::npos) {
            if (!ParseIpv4(group, &v4))
                return false;
            std::vector<std::uint16_t> &to = gap ? tail : head;
            to.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(v4[0]) << 8) |
                                                    static_cast<unsigned char>(v4[1])));
            to.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(v4[2]) << 8) |
                                                    static_cast<unsigned char>(v4[3])));
            pos = text.size();
            break;
        }
        if (group.empty() || group.size() > 4)
            return false;
        unsigned value = 0;
        for (char ch : group) {
            if (!isxdigit(static_cast<unsigned char>(ch)))
                return false;
            value = value * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(ch))
                                                           ? ch - '0'
                                                           : tolower(ch) - 'a' + 10);
        }
        (gap ? tail : head).push_back(static_cast<std::uint16_t>(value));
        if (end == std::string::npos) {
            pos = text.size();
            break;
        }
        pos = end + 1;
        if (pos < text.size() && text[pos] == ':') {
            if (gap)
                return false; // "::" only once
            gap = true;
            ++pos;
        } else if (pos == text.size()) {
            return false; // a trailing single ':'
        }
    }
    size_t groups = head.size() + tail.size();
    // "::" has to stand for at least one group, so at most seven may be written beside it; without
    // it there must be exactly eight.
    if (gap ? groups > 7 : groups != 8)
        return false;
    bytes->clear();
    auto put = [&](std::uint16_t g) {
        bytes->push_back(static_cast<char>(g >> 8));
        bytes->push_back(static_cast<char>(g & 0xFF));
    };
    for (std::uint16_t g : head)
        put(g);
    // For "::1" groups is 1, so seven zero groups come before the 1 and the result has 16 bytes.
    for (size_t i = groups; i < 8; ++i)
        put(0);
    for (std::uint16_t g : tail)
        put(g);
    return true;
}

} // namespace

bool ParseIpAddress(const std::string &host, std::string *bytes)
{
    if (host.find(':') != std::string::npos)
        return ParseIpv6(host, bytes);
    return ParseIpv4(host, bytes);
}

bool HostMatchesCertificate(const std::string &hostText, const CertNames &names)
{
    std::string address;
    if (ParseIpAddress(hostText, &address)) {
        for (const std::string &ip : names.ipAddresses)
            if (ip == address)
                return true;
        return false;
    }
    std::string host = Lower(hostText);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    if (!IsHostName(host))
        return false;
    for (const std::string &pattern : names.dnsNames)
        if (MatchesName(host, pattern))
            return true;
    // The subject's common name is a name of the host only in a certificate that has none of
    // the newer entries; a wildcard there is not taken.
    if (names.dnsNames.empty() && names.ipAddresses.empty() && !names.commonName.empty() &&
        names.commonName.find('*') == std::string::npos)
        return MatchesName(host, names.commonName);
    return false;
}
