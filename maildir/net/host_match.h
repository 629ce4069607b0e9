// Whether a server's certificate names the host we connected to, as RFC 6125 has it, without
// Win32 (the identifiers are taken from the certificate by cert_check.cpp). A host that is an
// IP address matches only an iPAddress entry; a name matches a dNSName entry, the common name
// counting only when the certificate has neither kind of entry. A wildcard counts only as the
// whole left-most label ("*.example.org"), stands for exactly one label, and never for the
// label right under a public suffix of one label ("*.org").
#pragma once

#include <string>
#include <vector>

struct CertNames {
    std::vector<std::string> dnsNames;    // as written, ASCII
    std::vector<std::string> ipAddresses; // 4 or 16 bytes each
    std::string commonName;               // "" when none
};

bool HostMatchesCertificate(const std::string &host, const CertNames &names);
// The 4 or 16 bytes of an IPv4 ("127.0.0.1") or IPv6 ("::1") address; false when host is not
// one.
bool ParseIpAddress(const std::string &host, std::string *bytes);
