// Whether a trusted certificate names the host, by our own rules (RFC 6125): first the rules
// over the names themselves, then certificates made for the run (make_name_certs.py), all
// trusted as roots, so that only the name decides.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <memory>
#include <vector>

#include "net/cert_check.h"
#include "file_helpers.h"
#include "net/host_match.h"
#include "imap_fixture.h"

namespace {

// Each name is a file under names\, used twice: SetUp trusts it as a root, and the certificate
// test loads the .der of the same name. A certificate added to that test's table must be listed
// here too, or its result would depend on trust as well as on the name.
const char *const NAME_CERTS[] = {"wild-org", "wild-ok",   "wild-part", "dns-ip",
                                  "ip",       "san-other", "cn-only",   "plain"};

// Trusted before any chain is built: the chain engine reads the Root store once.
class TrustedNameRoots : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The first root that fails ends SetUp, so the names after it are not tried; the message
        // says which one it was.
        for (const char *name : NAME_CERTS) {
            roots_.push_back(
                std::make_unique<TrustedRoot>((std::string("names\\") + name).c_str()));
            ASSERT_TRUE(roots_.back()->ok()) << name;
        }
    }
    // The roots are held for the whole run, since both tests share one environment, and let go
    // here once the last test is done.
    void TearDown() override { roots_.clear(); }

private:
    std::vector<std::unique_ptr<TrustedRoot>> roots_;
};
// Initialised before main, so the environment is registered by the time the tests run. GoogleTest
// owns the object and deletes it; it must not be deleted here.
const ::testing::Environment *const nameRoots =
    ::testing::AddGlobalTestEnvironment(new TrustedNameRoots);

// Builds a string from byte values. Address bytes contain zeros, at which a string made from a
// plain literal would end: {127, 0, 0, 1} has to give four bytes, not one.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(HostNames, TheRulesOverNames)
{
    // Address entries are raw bytes in network order, 4 for IPv4 and 16 for IPv6. "::1" and
    // "0:0:0:0:0:0:0:1" therefore both match loopback6, while "::1" cannot match the four bytes of
    // loopback.
    const std::string loopback = Bytes({127, 0, 0, 1});
    const std::string loopback6 = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    struct Case {
        const char *host;
        // Filled in the order DNS names, addresses, common name; a row leaves empty what the
        // certificate would not have.
        CertNames names;
        bool matches;
    } cases[] = {
        {"mail.example.org", {{"mail.example.org"}, {}, ""}, true},
        {"MAIL.Example.org.", {{"mail.EXAMPLE.org"}, {}, ""}, true},
        {"mail.example.org", {{"other.example.org", "mail.example.org"}, {}, ""}, true},
        {"mail.example.org", {{"example.org"}, {}, ""}, false},
        // Wildcards: a whole left-most label, one label, never right under a one-label suffix.
        {"mail.example.org", {{"*.example.org"}, {}, ""}, true},
        {"example.org", {{"*.example.org"}, {}, ""}, false},
        {"a.mail.example.org", {{"*.example.org"}, {}, ""}, false},
        {"mail.org", {{"*.org"}, {}, ""}, false},
        {"mail.example.org", {{"*.*.org"}, {}, ""}, false},
        {"foo.example.org", {{"f*.example.org"}, {}, ""}, false},
        {"mail.example.org", {{"mail.*.org"}, {}, ""}, false},
        {"xn--bcher-kva.example.org", {{"*.example.org"}, {}, ""}, false},
        {"xn--bcher-kva.example.org", {{"xn--bcher-kva.example.org"}, {}, ""}, true},
        // Addresses: only iPAddress entries.
        {"127.0.0.1", {{"127.0.0.1"}, {}, ""}, false},
        {"127.0.0.1", {{}, {loopback}, ""}, true},
        {"127.0.0.2", {{}, {loopback}, ""}, false},
        {"::1", {{}, {loopback6}, ""}, true},
        {"0:0:0:0:0:0:0:1", {{}, {loopback6}, ""}, true},
        {"::1", {{}, {loopback}, ""}, false},
        {"127.0.0.1", {{}, {}, "127.0.0.1"}, false},
        {"localhost", {{}, {loopback}, "localhost"}, false},
        // The common name only without subjectAltName entries, and never a wildcard there.
        {"localhost", {{}, {}, "localhost"}, true},
        {"localhost", {{"other.example"}, {}, "localhost"}, false},
        {"mail.example.org", {{}, {}, "*.example.org"}, false},
        // Names that are not names.
        {"", {{""}, {}, ""}, false},
        {"mail..example.org", {{"mail..example.org"}, {}, ""}, false},
        {"mail.example.org", {{"mail.example.org\x01"}, {}, ""}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        // A row without DNS names prints its common name instead, as dnsNames[0] would not exist.
        EXPECT_EQ(HostMatchesCertificate(c.host, c.names), c.matches)
            << (c.names.dnsNames.empty() ? c.names.commonName : c.names.dnsNames[0]);
    }
    std::string bytes;
    // In order: too few and too many parts, a part over 255, a leading zero, "::" twice, nine
    // groups, five hex digits in a group, and a single colon at the start or the end.
    for (const char *bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1::2::3",
                            "1:2:3:4:5:6:7:8:9", "12345::", ":1", "1:"})
        EXPECT_FALSE(ParseIpAddress(bad, &bytes)) << bad;
    // The dotted tail fills the last four bytes and ffff the two before it, so "::" stands for the
    // remaining ten zero bytes: 10 + 2 + 4 = 16. The result stays in the 16-byte form and is not
    // shortened to IPv4.
    ASSERT_TRUE(ParseIpAddress("::ffff:10.0.0.1", &bytes));
    EXPECT_EQ(bytes, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}));
}

TEST(HostNames, TrustedCertificatesAreCheckedForTheName)
{
    struct Case {
        const char *cert;
        const char *host;
        NetStatus expected;
    } cases[] = {
        {"wild-org", "mail.org", NetStatus::CertWrongName},
        {"wild-ok", "mail.example.org", NetStatus::Ok},
        {"wild-ok", "a.mail.example.org", NetStatus::CertWrongName},
        {"wild-part", "foo.example.org", NetStatus::CertWrongName},
        {"dns-ip", "127.0.0.1", NetStatus::CertWrongName},
        {"ip", "127.0.0.1", NetStatus::Ok},
        {"ip", "::1", NetStatus::Ok},
        {"ip", "localhost", NetStatus::CertWrongName},
        {"san-other", "localhost", NetStatus::CertWrongName},
        {"cn-only", "localhost", NetStatus::Ok},
        {"plain", "mail.example.org", NetStatus::Ok},
        {"plain", "localhost", NetStatus::Ok},
        {"plain", "example.org", NetStatus::CertWrongName},
    };
    for (const Case &c : cases) {
        // Certificates and hosts both recur in the table, so only the two together identify a row.
        SCOPED_TRACE(std::string(c.cert) + " for " + c.host);
        std::string name = std::string("names\\") + c.cert;
        std::string der = ReadWholeFile(ServerDir() + "\\" + name + ".der");
        PCCERT_CONTEXT cert = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.data()),
            static_cast<DWORD>(der.size()));
        // A missing or unreadable file gives no context, and the test stops here instead of
        // checking a null certificate.
        ASSERT_NE(cert, nullptr);
        char sha[NET_SHA256_HEX_SIZE] = "";
        EXPECT_EQ(CheckServerCertificate(cert, c.host, "", false, sha), c.expected);
        // Each row creates its own context, so each is freed before the next; EXPECT_EQ above does
        // not leave the loop on a mismatch, so this line is still reached.
        CertFreeCertificateContext(cert);
    }
}

} // namespace
