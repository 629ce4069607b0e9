// A plain SMTP client (RFC 5321) over Winsock: one message to one server per call, no
// authentication and no TLS. Every text that goes into a command is checked first, so no
// address can smuggle a second command in, and the message data is dot-stuffed.
#pragma once

#include <string>
#include <vector>

constexpr unsigned short SMTP_DEFAULT_PORT = 25;
constexpr size_t SMTP_HOST_SIZE = 256;
constexpr size_t SMTP_DETAIL_SIZE = 600;

struct SmtpServer {
    char host[SMTP_HOST_SIZE] = "";
    unsigned short port = SMTP_DEFAULT_PORT;
};

// "host" or "host:port" ("[v6 literal]:port" too); false when empty or the port is not
// 1..65535.
bool ParseSmtpServer(const char *text, SmtpServer *server);

enum class SmtpStatus {
    Sent,
    NetworkFailure,    // no connection, connection lost, no answer in time
    Refused,           // the server answered a command with an error
    RecipientRefused,  // the server refused a RCPT TO for good (5xx)
    BadAddress,        // an address could not be put in a command safely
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
