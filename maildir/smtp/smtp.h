// An SMTP client (RFC 5321): one message to one server per call, plain, over STARTTLS
// (RFC 3207) or implicit TLS, with AUTH PLAIN or LOGIN (RFC 4954) when a user is given. Every
// text that goes into a command is checked first, so no address can smuggle a second command
// in, and the message data is dot-stuffed.
#pragma once

#include <string>
#include <vector>

#include "core/secret_text.h"

constexpr unsigned short SMTP_DEFAULT_PORT = 25;
constexpr unsigned short SMTP_SUBMISSION_PORT = 587;
constexpr unsigned short SMTPS_PORT = 465;
constexpr size_t SMTP_HOST_SIZE = 256;
constexpr size_t SMTP_DETAIL_SIZE = 600;
constexpr size_t SMTP_PIN_SIZE = 65;

// none: plain (port 25); starttls: STARTTLS is required (587); tls: implicit TLS (465).
enum class SmtpSecurity { None, StartTls, Tls };

struct SmtpServer {
    char host[SMTP_HOST_SIZE] = "";
    unsigned short port = SMTP_DEFAULT_PORT;
    SmtpSecurity security = SmtpSecurity::None;
    std::string user; // "" = no authentication
    SecretText password;
    char pinSha256[SMTP_PIN_SIZE] = ""; // a certificate the user trusts; "" = trusted roots
    bool pinOrRoots = false;            // another certificate may still pass through the roots
    bool allowPlainPassword = false;    // AUTH may go over a connection that is not encrypted
};

// "host" or "host:port" ("[v6 literal]:port" too); false when empty or the port is not
// 1..65535. Without a port, the security's default port.
bool ParseSmtpServer(const char *text, SmtpServer *server,
                     SmtpSecurity security = SmtpSecurity::None);
// "none", "starttls" or "tls" (any case); false for anything else.
bool ParseSmtpSecurity(const char *text, SmtpSecurity *security);

enum class SmtpStatus {
    Sent,
    NetworkFailure,   // no connection, connection lost, no answer in time
    Refused,          // the server answered a command with an error
    RecipientRefused, // the server refused a RCPT TO for good (5xx)
    BadAddress,       // an address could not be put in a command safely
    LoginRefused,     // the server refused the user name or password
    PlainPassword,    // the server asks for the password on a connection that is not
                      // encrypted, and the password was not allowed to go so: not sent
};

struct SmtpResult {
    SmtpStatus status = SmtpStatus::Sent;
    // For the user: what happened, with the server's own words where it gave some.
    char detail[SMTP_DETAIL_SIZE] = "";
};

// True when text can stand between < and > in MAIL FROM / RCPT TO: printable ASCII without
// spaces, CR, LF or angle brackets, and at most 254 characters. An empty text is refused.
bool IsSmtpAddressSafe(const std::string &address);

// Bytes as they go after DATA: every line end made CRLF, a leading "." doubled, the whole
// ended by CRLF "." CRLF.
std::string DotStuff(const std::string &message);

// Sends `message` (the whole RFC 5322 text) from `from` to every recipient. Waits at most
// timeoutMs for the connection and for each reply.
SmtpResult SmtpSend(const SmtpServer &server, const std::string &from,
                    const std::vector<std::string> &recipients, const std::string &message,
                    unsigned timeoutMs);
