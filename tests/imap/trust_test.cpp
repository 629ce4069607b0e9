// Certificates trusted through the current user's Root store of the prefix. A program of its
// own, so that no other test runs while the run's certificates are trusted (the others need
// them untrusted): they are added before the first test and removed after the last.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "imap_fixture.h"
#include "tls_helpers.h"

namespace {

class TrustedRoots : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char *name : {"good", "bad", "expired"}) {
            roots_.push_back(std::make_unique<TrustedRoot>(name));
            ASSERT_TRUE(roots_.back()->ok()) << name;
        }
    }
    void TearDown() override { roots_.clear(); }

private:
    std::vector<std::unique_ptr<TrustedRoot>> roots_;
};

const ::testing::Environment *const roots = ::testing::AddGlobalTestEnvironment(new TrustedRoots);

TEST(TlsRootStore, TrustedRootIsAccepted)
{
    NetStream stream;
    ASSERT_EQ(NetConnect(stream, "localhost", ServerPort("imaps"), 10000), NetStatus::Ok);
    ASSERT_EQ(NetStartTls(stream, ""), NetStatus::Ok);
    EXPECT_STREQ(stream.peerSha256, CertificateSha256Of("good").c_str());
    std::string line;
    ASSERT_EQ(NetReadLine(stream, 1000, &line), NetStatus::Ok);
    EXPECT_EQ(line.compare(0, 5, "* OK "), 0) << line;
}

TEST(TlsRootStore, TrustedButWrongIsRefusedWithTheReason)
{
    struct Case {
        const char *what;
        const char *host;
        const char *port;
        const char *pin;
        NetStatus expected;
    } cases[] = {
        {"for another name", "localhost", "wrongname", "", NetStatus::CertWrongName},
        {"expired", "localhost", "expired", "", NetStatus::CertExpired},
        // A certificate for "localhost" does not vouch for the address.
        {"reached by address", "127.0.0.1", "imaps", "", NetStatus::CertWrongName},
        // A pin is the user's word for one certificate: a trusted root does not replace it.
        {"pinned to another", "localhost", "imaps", nullptr, NetStatus::CertPinMismatch},
    };
    std::string wrongPin = CertificateSha256Of("bad");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConnectTls(c.host, c.port, c.pin ? c.pin : wrongPin.c_str()), c.expected);
    }
}

TEST(TlsRootStore, ImapLogin)
{
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, TestAccount(ImapSecurity::StartTls, "alice", "secret", nullptr)))
        << client.detail;
    ImapLogout(client);
}

} // namespace
