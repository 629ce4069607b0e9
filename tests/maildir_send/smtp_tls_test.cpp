// The SMTP client over STARTTLS and implicit TLS with AUTH PLAIN and LOGIN, against the
// loopback server's secure ports (a certificate made for the run, pinned by its SHA-256).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "build_paths.h"
#include "file_helpers.h"
#include "smtp/smtp.h"

namespace {

// The escapes stand for a quote and a backslash, so the password sent is pa"ss\word, with both
// characters inside it.
const char PASSWORD[] = "pa\"ss\\word";

// The directory through which the tests and the loopback server meet: it holds the port files, the
// certificate's SHA-256 and the spool. An unset QB_SMTP_DIR gives an empty string.
std::string Dir()
{
    const char *dir = getenv("QB_SMTP_DIR");
    return dir != nullptr ? WindowsPath(dir) : std::string();
}

std::string Trimmed(std::string text)
{
    // Only line ends at the very end go: "2525\r\n" becomes "2525". The test for empty comes first
    // because back() on an empty string is undefined.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

SmtpServer Secure(const char *portFile, SmtpSecurity security, const char *password = PASSWORD)
{
    SmtpServer server;
    std::string text = "localhost:" + Trimmed(ReadWholeFile(Dir() + "\\" + portFile));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(ParseSmtpServer(text.c_str(), &server, security));
    server.user = "alice";
    server.password = password;
    // The pin is what lets the certificate made for the run pass; RefusalsAreTold clears or
    // replaces it to see the connection refused.
    snprintf(server.pinSha256, sizeof server.pinSha256, "%s",
             Trimmed(ReadWholeFile(Dir() + "\\smtp.sha256")).c_str());
    return server;
}

// The envelope files of the spool, oldest first.
std::vector<std::string> Envelopes()
{
    std::vector<std::string> all;
    for (const std::string &name : FilesIn(Dir() + "\\spool", "*.env"))
        all.push_back(ReadWholeFile(Dir() + "\\spool\\" + name));
    return all;
}

// The subject goes into the header as it is, so it must hold no line break.
SmtpResult SendOne(const SmtpServer &server, const std::string &subject)
{
    return SmtpSend(server, "alice@example.org", {"bob@example.org"},
                    "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: " + subject +
                        "\r\n\r\nHello.\r\n",
                    10000);
}

TEST(SmtpSecure, SecuritySetting)
{
    struct Case {
        const char *text;
        bool ok;
        SmtpSecurity security;
    } cases[] = {{"none", true, SmtpSecurity::None},
                 {"STARTTLS", true, SmtpSecurity::StartTls},
                 {"tls", true, SmtpSecurity::Tls},
                 {"ssl", false, SmtpSecurity::None},
                 {"", false, SmtpSecurity::None}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew for each case, so that a refused text is not judged by what the case before it
        // left.
        SmtpSecurity security = SmtpSecurity::None;
        EXPECT_EQ(ParseSmtpSecurity(c.text, &security), c.ok);
        EXPECT_EQ(security, c.security);
    }
    // Without a port in the text the security decides it, 587 for STARTTLS and 465 for TLS, while
    // a written port such as 2525 stays. The one server is reused, so each call must also replace
    // the earlier port.
    SmtpServer server;
    ASSERT_TRUE(ParseSmtpServer("mail.example.org", &server, SmtpSecurity::StartTls));
    EXPECT_EQ(server.port, 587);
    ASSERT_TRUE(ParseSmtpServer("mail.example.org", &server, SmtpSecurity::Tls));
    EXPECT_EQ(server.port, 465);
    ASSERT_TRUE(ParseSmtpServer("mail.example.org:2525", &server, SmtpSecurity::Tls));
    EXPECT_EQ(server.port, 2525);
    EXPECT_EQ(server.security, SmtpSecurity::Tls);
}

TEST(SmtpSecure, SentWithEachWayIn)
{
    struct Case {
        const char *what;
        const char *port;
        SmtpSecurity security;
        const char *auth; // as the server recorded the login
    } cases[] = {
        {"STARTTLS, AUTH PLAIN", "starttls_port", SmtpSecurity::StartTls, "AUTH PLAIN alice"},
        {"STARTTLS, AUTH LOGIN", "login_port", SmtpSecurity::StartTls, "AUTH LOGIN alice"},
        {"implicit TLS", "smtps_port", SmtpSecurity::Tls, "AUTH PLAIN alice"},
    };
    // Both STARTTLS cases ask for the same thing and differ only in the port, so the client has to
    // settle on PLAIN or LOGIN by what it meets there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The spool keeps the envelopes of earlier sends, so the new one is found by counting from
        // here.
        size_t before = Envelopes().size();
        SmtpResult result = SendOne(Secure(c.port, c.security), c.what);
        ASSERT_EQ(result.status, SmtpStatus::Sent) << result.detail;
        std::vector<std::string> after = Envelopes();
        // Fatal, because back() below needs an envelope, and the last one must be from this send.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_NE(after.back().find(c.auth), std::string::npos) << after.back();
        EXPECT_NE(after.back().find("RCPT bob@example.org"), std::string::npos);
    }
}

TEST(SmtpSecure, RefusalsAreTold)
{
    SmtpResult result = SendOne(Secure("starttls_port", SmtpSecurity::StartTls, "wrong"), "x");
    EXPECT_EQ(result.status, SmtpStatus::LoginRefused);
    EXPECT_NE(strstr(result.detail, "refused the user name or password"), nullptr) << result.detail;
    // The password given is the word "wrong" itself, so finding it in the detail would mean the
    // password had leaked into the message.
    EXPECT_EQ(strstr(result.detail, "wrong"), nullptr);

    SmtpServer anonymous = Secure("starttls_port", SmtpSecurity::StartTls);
    anonymous.user.clear();
    result = SendOne(anonymous, "x");
    // Without a user name no login can be refused, so the status differs from the LoginRefused
    // above.
    EXPECT_EQ(result.status, SmtpStatus::Refused) << result.detail;

    SmtpServer untrusted = Secure("smtps_port", SmtpSecurity::Tls);
    // With an empty pin only the trusted roots are left, and they do not know a certificate made
    // for the run.
    untrusted.pinSha256[0] = '\0';
    result = SendOne(untrusted, "x");
    EXPECT_EQ(result.status, SmtpStatus::NetworkFailure);
    EXPECT_NE(strstr(result.detail, "certificate is not trusted"), nullptr) << result.detail;

    // Another certificate than the pinned one may pass only through the trusted roots.
    SmtpServer otherPin = Secure("smtps_port", SmtpSecurity::Tls);
    // 64 hex digits are the full length of a SHA-256, so this pin is well formed and fails only by
    // not matching.
    std::string wrong(64, 'a');
    snprintf(otherPin.pinSha256, sizeof otherPin.pinSha256, "%s", wrong.c_str());
    result = SendOne(otherPin, "x");
    EXPECT_NE(strstr(result.detail, "is not the one whose SHA-256"), nullptr) << result.detail;
    // The same wrong pin now leads on to the roots, so the complaint changes from the pin to the
    // trust.
    otherPin.pinOrRoots = true;
    result = SendOne(otherPin, "x");
    EXPECT_NE(strstr(result.detail, "certificate is not trusted"), nullptr) << result.detail;

    // The plain server offers no STARTTLS: asked for it, we do not go on in the clear.
    SmtpServer plain = Secure("port", SmtpSecurity::StartTls);
    result = SendOne(plain, "x");
    EXPECT_EQ(result.status, SmtpStatus::Refused);
    // The text is checked too, since Refused alone is also what the send without a user name
    // gives.
    EXPECT_NE(strstr(result.detail, "does not offer a secure connection (STARTTLS)"), nullptr)
        << result.detail;
}

} // namespace
