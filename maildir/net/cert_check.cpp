/*
 * Decides whether a TLS server's certificate is accepted, first by comparing its SHA-256 with a
 * pin and otherwise by building its chain to a trusted root. The hash is made before any decision,
 * so the caller can have it after a refusal too. In the chain path Windows judges trust, purpose
 * and dates, while the host name is compared by HostMatchesCertificate with names read from the
 * certificate here. The first failing step decides the NetStatus returned.
 */
#include "net/cert_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "net/host_match.h"

#ifndef CALG_SHA_256
// Declared only for newer Windows versions than the one we build for; the platform knows it.
#define CALG_SHA_256 0x0000800c
#endif

namespace {

// Hashes the whole encoded certificate, so a reissued one has another value even when its key
// stays the same. hex needs 65 bytes: the last round, i = 31, writes digits at 62 and 63 and the
// terminator at 64.
bool CertificateSha256(PCCERT_CONTEXT cert, char *hex)
{
    hex[0] = '\0';
    BYTE hash[32];
    DWORD size = sizeof hash;
    if (!CryptHashCertificate(0, CALG_SHA_256, 0, cert->pbCertEncoded, cert->cbCertEncoded, hash,
                              &size) ||
        size != sizeof hash)
        return false;
    for (DWORD i = 0; i < size; ++i)
        snprintf(hex + 2 * i, 3, "%02x", hash[i]);
    return true;
}

// The names the certificate gives itself: its subjectAltName entries and its common name.
// False when the entries cannot be read (then it names no one).
bool CertificateNames(PCCERT_CONTEXT cert, CertNames *names)
{
    const CERT_INFO *info = cert->pCertInfo;
    PCERT_EXTENSION ext =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (ext != nullptr) {
        CERT_ALT_NAME_INFO *alt = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                                 ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &alt,
                                 &size) ||
            alt == nullptr)
            return false;
        for (DWORD i = 0; i < alt->cAltEntry; ++i) {
            const CERT_ALT_NAME_ENTRY &entry = alt->rgAltEntry[i];
            if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr) {
                std::string name;
                // A plain cast would turn U+0161 into 0x61, an 'a'. The \x01 put in its place is
                // no label character, so IsHostName refuses the whole name.
                for (const wchar_t *p = entry.pwszDNSName; *p != L'\0'; ++p)
                    name += *p > 0 && *p < 0x80 ? static_cast<char>(*p) : '\x01'; // never matches
                names->dnsNames.push_back(name);
            } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
                names->ipAddresses.emplace_back(
                    reinterpret_cast<const char *>(entry.IPAddress.pbData), entry.IPAddress.cbData);
            }
        }
        // The decoder made the structure and the strings it points to as one allocation; the loop
        // has copied what it needs, so a single LocalFree ends it.
        LocalFree(alt);
    }
    char common[NET_HOST_SIZE] = "";
    CertGetNameStringA(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char *>(szOID_COMMON_NAME), common,
                       sizeof common);
    names->commonName = common;
    return true;
}

NetStatus CheckChain(PCCERT_CONTEXT cert, const char *host)
{
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // cert->hCertStore is passed as an additional store, where intermediate certificates sent by
    // the server can be found; without it the chain could stay partial.
    BOOL built = CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0,
                                         nullptr, &chain);
    if (!built || chain == nullptr)
        return NetStatus::CertUntrusted;

    // The name is matched below, by our own rules: the platform's differ between versions
    // (Wine's takes "*.org" for any host in .org, and a name "127.0.0.1" for that address).
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = nullptr;
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
    DWORD trust = chain->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);

    // The chain's own status first: a policy check may pass a chain that ends nowhere.
    if (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                 CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED))
        return NetStatus::CertUntrusted;
    // Reached only when none of the graver bits is set: a certificate that is both expired and
    // from an unknown root has already been answered with CertUntrusted.
    if (trust & CERT_TRUST_IS_NOT_TIME_VALID)
        return NetStatus::CertExpired;
    if (!checked)
        return NetStatus::CertUntrusted;
    switch (static_cast<DWORD>(status.dwError)) {
    case 0: break;
    case static_cast<DWORD>(CERT_E_EXPIRED): return NetStatus::CertExpired;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return NetStatus::CertWrongName;
    default: return NetStatus::CertUntrusted;
    }
    // Catches the remaining status bits, such as a wrong usage, should the policy check have let
    // them pass.
    if (trust != 0)
        return NetStatus::CertUntrusted;
    CertNames names;
    if (!CertificateNames(cert, &names) || !HostMatchesCertificate(host, names))
        return NetStatus::CertWrongName;
    return NetStatus::Ok;
}

} // namespace

NetStatus CheckServerCertificate(PCCERT_CONTEXT cert, const char *host, const char *pinHex,
                                 bool rootsToo, char *sha256Hex)
{
    bool hashed = CertificateSha256(cert, sha256Hex);
    // A match accepts the certificate without looking at its chain, dates or name. The comparison
    // is exact, so the pin has to be in lower case and without separators, the form
    // NormalizeSha256 gives.
    if (pinHex != nullptr && pinHex[0] != '\0') {
        if (hashed && strcmp(pinHex, sha256Hex) == 0)
            return NetStatus::Ok;
        if (!rootsToo)
            return NetStatus::CertPinMismatch;
    }
    return CheckChain(cert, host);
}
