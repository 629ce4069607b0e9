// The TLS stream's own checks of a server's certificate, and its timeouts, against Dovecot and
// the small servers with bad certificates.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "imap_fixture.h"
#include "tls_helpers.h"
#include "net/net_stream.h"

namespace {

TEST(TlsCertificate, TrustedThroughThePin)
{
    std::string pin = CertificateSha256Of("good");
    EXPECT_EQ(ConnectTls("localhost", "imaps", pin.c_str()), NetStatus::Ok);
    // Upper case with colons between the bytes is the same pin.
    std::string spelled;
    for (size_t i = 0; i < pin.size(); i += 2)
        spelled += (i ? ":" : "") + pin.substr(i, 2);
    for (char &ch : spelled)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ConnectTls("localhost", "imaps", spelled.c_str()), NetStatus::Ok);
}

TEST(TlsCertificate, RefusedWithTheReason)
{
    // Nothing of this run is in the Root store in this process (see trust_test.cpp).
    std::string wrongPin = CertificateSha256Of("bad");
    struct Case {
        const char *what;
        const char *pin;
        NetStatus expected;
    } cases[] = {
        {"self-signed, not trusted", "", NetStatus::CertUntrusted},
        {"another certificate's pin", wrongPin.c_str(), NetStatus::CertPinMismatch},
        {"a pin that is no SHA-256", "12ab", NetStatus::CertPinMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConnectTls("localhost", "imaps", c.pin), c.expected);
    }
}

TEST(TlsCertificate, ReasonsAreToldInWords)
{
    EXPECT_STREQ(NetStatusText(NetStatus::CertUntrusted),
                 "The server's certificate is not trusted: no trusted authority vouches for it.");
    EXPECT_STREQ(NetStatusText(NetStatus::CertExpired),
                 "The server's certificate has expired or is not valid yet.");
    EXPECT_STREQ(NetStatusText(NetStatus::CertWrongName),
                 "The server's certificate is for another server name.");
}

TEST(TlsStream, EveryReadHasATimeout)
{
    // A server that accepts and never speaks: the handshake and a plain read both end.
    EXPECT_EQ(ConnectTls("localhost", "silent", "", 1000), NetStatus::Timeout);
    NetStream stream;
    ASSERT_EQ(NetConnect(stream, "localhost", ServerPort("silent"), 1000), NetStatus::Ok);
    std::string line;
    EXPECT_EQ(NetReadLine(stream, 1000, &line), NetStatus::Timeout);
}

TEST(TlsStream, TlsAgainstAPlainServerFails)
{
    // Dovecot's plain port greets in clear text: no handshake, and no wait for ever.
    EXPECT_EQ(ConnectTls("localhost", "imap", "", 5000), NetStatus::TlsFailed);
}

TEST(TlsStream, NothingListening)
{
    NetStream stream;
    EXPECT_EQ(NetConnect(stream, "localhost", 1, 2000), NetStatus::Unreachable);
    EXPECT_EQ(NetConnect(stream, "no-such-host.invalid", 993, 2000), NetStatus::NotFound);
}

TEST(TlsStream, PinSpellings)
{
    char out[NET_SHA256_HEX_SIZE];
    std::string hex(64, 'a');
    EXPECT_TRUE(NormalizeSha256(hex.c_str(), out));
    EXPECT_STREQ(out, hex.c_str());
    EXPECT_FALSE(NormalizeSha256((hex + "a").c_str(), out));
    EXPECT_FALSE(NormalizeSha256(hex.substr(1).c_str(), out));
    EXPECT_FALSE(NormalizeSha256((hex.substr(1) + "g").c_str(), out));
    EXPECT_FALSE(NormalizeSha256("", out));
}

} // namespace
