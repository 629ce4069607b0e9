/*
 * Sends one mail message to one server through a NetStream, with optional TLS and login. SmtpSend
 * checks the addresses, connects and, for SmtpSecurity::Tls, starts encryption before any SMTP is
 * spoken. Converse then runs the greeting, STARTTLS with a second greeting where asked for, the
 * login when a user is set, and the mail itself. HasExtension searches the EHLO reply kept by
 * Greet to decide on STARTTLS and the login mechanism. Reads and writes leave their NetStatus in
 * Conversation::lost, from which NetworkLost picks its wording when a reply has code 0.
 */
#include "smtp/smtp.h"

#include "net/net_stream.h"
#include "net/sasl.h"

#include <ws2tcpip.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A reply line longer than this, or a reply of more lines, is not SMTP talking.
constexpr size_t MAX_REPLY_LINE = 2048;
constexpr int MAX_REPLY_LINES = 100;

struct Reply {
    // Stays 0 without a usable reply; parsed codes run from 200 to 599.
    int code = 0;
    std::string text;               // the last line, without the code, for messages
    std::vector<std::string> lines; // every line without its code (EHLO keywords)
};

// One conversation: the stream and the server's name for messages.
struct Conversation {
    NetStream net;
    // The extra 8 bytes leave room for a colon, a five-digit port and the terminator after the
    // longest host.
    char where[SMTP_HOST_SIZE + 8] = "";
    // Ok together with a reply code of 0 means that a line did arrive but was not acceptable SMTP.
    NetStatus lost = NetStatus::Ok; // why the conversation broke down
};

void SetDetail(SmtpResult *result, SmtpStatus status, const char *text)
{
    result->status = status;
    snprintf(result->detail, sizeof result->detail, "%s", text);
}

// Overwrites c.lost even on success, so the field tells about the latest operation only.
bool SendAll(Conversation &c, std::string_view data)
{
    c.lost = NetWrite(c.net, data);
    return c.lost == NetStatus::Ok;
}

// A whole reply, multi-line ("250-...", then "250 ..."). code stays 0 when the server did
// not answer or the answer was not SMTP.
Reply ReadReply(Conversation &c)
{
    Reply reply;
    for (int i = 0; i < MAX_REPLY_LINES; ++i) {
        std::string line;
        c.lost = NetReadLine(c.net, MAX_REPLY_LINE, &line);
        if (c.lost != NetStatus::Ok)
            return Reply();
        // The code must be three digits starting with 2 to 5, followed by nothing, a space or a
        // hyphen. The size is tested before line[3] is touched.
        if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
            line[2] < '0' || line[2] > '9' || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return Reply();
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        // A change of code inside one reply makes the whole reply void, and the lines gathered so
        // far are dropped with it.
        if (reply.code != 0 && code != reply.code)
            return Reply();
        reply.code = code;
        reply.text = line.size() > 4 ? line.substr(4) : std::string();
        // Pushed even when empty, so that index 0 remains the greeting line that HasExtension
        // skips.
        reply.lines.push_back(reply.text);
        // "250-SIZE" goes on to another line; "250 HELP" or a bare "250" completes the reply.
        if (line.size() == 3 || line[3] == ' ')
            return reply;
    }
    return Reply();
}

// Sends a command and reads its reply; code 0 means the conversation broke down.
Reply Command(Conversation &c, const std::string &command)
{
    if (!SendAll(c, command + "\r\n"))
        return Reply();
    return ReadReply(c);
}

// The same for a command made from a password: no copy of it is left behind.
Reply SecretCommand(Conversation &c, std::string_view verb, const SecretText &argument)
{
    SecretText line;
    // Asks for the full length up front, the last 2 bytes being the CRLF, so that the appends need
    // no larger buffer. For "AUTH PLAIN " that is 11 plus the argument plus 2.
    line.Reserve(verb.size() + argument.size() + 2);
    line.Append(verb);
    line.Append(argument);
    line.Append("\r\n");
    if (!SendAll(c, line))
        return Reply();
    return ReadReply(c);
}

void NetworkLost(Conversation &c, SmtpResult *result)
{
    char text[SMTP_DETAIL_SIZE];
    // Closed and Timeout share the general wording below, and so does Ok, which is what a
    // malformed reply leaves behind. Other states get their own text from NetStatusText.
    if (c.lost != NetStatus::Ok && c.lost != NetStatus::Closed && c.lost != NetStatus::Timeout)
        snprintf(text, sizeof text, "The connection to the mail server %s failed: %s", c.where,
                 NetStatusText(c.lost));
    else
        snprintf(text, sizeof text,
                 "The connection to the mail server %s was lost or it did not answer.", c.where);
    SetDetail(result, SmtpStatus::NetworkFailure, text);
}

void ServerRefused(Conversation &c, const char *what, const Reply &reply, SmtpResult *result,
                   SmtpStatus status = SmtpStatus::Refused)
{
    char text[SMTP_DETAIL_SIZE];
    snprintf(text, sizeof text, "The mail server %s refused %s:\r\n%d %s", c.where, what,
             reply.code, reply.text.c_str());
    SetDetail(result, status, text);
}

// For something the server did not announce. There is no reply to quote, so the message carries no
// code, yet the status is Refused as for a real refusal.
void Unsupported(Conversation &c, const char *what, SmtpResult *result)
{
    char text[SMTP_DETAIL_SIZE];
    snprintf(text, sizeof text, "The mail server %s does not offer %s.", c.where, what);
    SetDetail(result, SmtpStatus::Refused, text);
}

// "[a.b.c.d]" of our end of the connection: a greeting name that needs no DNS.
std::string GreetingName(SOCKET s)
{
    sockaddr_storage local = {};
    int size = sizeof local;
    char host[NI_MAXHOST] = "";
    if (getsockname(s, reinterpret_cast<sockaddr *>(&local), &size) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr *>(&local), size, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return "[127.0.0.1]";
    // An IPv6 literal in a greeting carries a tag: ::1 becomes "[IPv6:::1]".
    if (local.ss_family == AF_INET6)
        return std::string("[IPv6:") + host + "]";
    return std::string("[") + host + "]";
}

std::string Upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7F may
    // be; the cast prevents that.
    for (char &ch : text)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Whether an EHLO reply names the extension (its first word), and its parameters.
bool HasExtension(const Reply &ehlo, const char *name, std::string *parameters = nullptr)
{
    size_t length = strlen(name);
    // The first line is the server's greeting name, not an extension.
    for (size_t i = 1; i < ehlo.lines.size(); ++i) {
        // Servers may write keywords in any case. Since the line is raised to capitals, name must
        // be given in capitals, and the parameters come out that way too.
        std::string line = Upper(ehlo.lines[i]);
        // The character after the name must end the word, so "STARTTLSX" does not match
        // "STARTTLS". A match of the full length ensures that line[length] exists when the sizes
        // differ.
        if (line.compare(0, length, name) == 0 &&
            (line.size() == length || line[length] == ' ' || line[length] == '=')) {
            // The blanks on both sides let the caller search for " PLAIN " even at the start or
            // end of the list. Only the first matching line is used.
            if (parameters != nullptr)
                *parameters += " " + line.substr(length) + " ";
            return true;
        }
    }
    return false;
}

// EHLO, or HELO for an old server; false (result set) when neither is taken.
bool Greet(Conversation &c, const std::string &name, Reply *ehlo, SmtpResult *result)
{
    *ehlo = Command(c, "EHLO " + name);
    if (ehlo->code == 0) {
        NetworkLost(c, result);
        return false;
    }
    if (ehlo->code / 100 == 2)
        return true;
    // An old server that knows only HELO answers EHLO with 500 or 502.
    Reply reply = Command(c, "HELO " + name);
    if (reply.code == 0) {
        NetworkLost(c, result);
        return false;
    }
    if (reply.code / 100 != 2) {
        ServerRefused(c, "the greeting", reply, result);
        return false;
    }
    *ehlo = Reply();
    // With the reply emptied, HasExtension finds nothing after a HELO, so STARTTLS counts as not
    // offered and Authenticate sees no mechanisms.
    return true;
}

// Picks PLAIN before LOGIN and returns true when the conversation may go on, which includes a
// server that offers no login at all. On false the result is already set.
bool Authenticate(Conversation &c, const SmtpServer &server, const Reply &ehlo, SmtpResult *result)
{
    std::string mechanisms;
    // "AUTH=PLAIN LOGIN" is how some older servers wrote it.
    HasExtension(ehlo, "AUTH", &mechanisms);
    // "AUTH=PLAIN LOGIN" arrives here as " =PLAIN LOGIN " and becomes "  PLAIN LOGIN ", which the
    // searches below can match.
    for (char &ch : mechanisms)
        if (ch == '=')
            ch = ' ';
    Reply reply;
    // Decided before a mechanism is chosen, so neither user name nor password leaves over an
    // unencrypted stream unless allowPlainPassword is set.
    if (!mechanisms.empty() && !c.net.tls && !server.allowPlainPassword) {
        SetDetail(result, SmtpStatus::PlainPassword,
                  "The mail server asks for the password over a connection that is not "
                  "encrypted; it was not sent.");
        return false;
    }
    // The surrounding blanks make this a whole-word search; a longer mechanism name that merely
    // contains PLAIN does not match.
    if (mechanisms.find(" PLAIN ") != std::string::npos) {
        SecretText message;
        if (!SaslPlainMessage(server.user, server.password, &message)) {
            SetDetail(result, SmtpStatus::LoginRefused,
                      "The user name or password cannot be sent to the mail server.");
            return false;
        }
        reply = SecretCommand(c, "AUTH PLAIN ", message);
    } else if (mechanisms.find(" LOGIN ") != std::string::npos) {
        reply = Command(c, "AUTH LOGIN");
        // The user name and then the password go out only after a 334, the server's request for
        // the next part. Any other code skips the remaining steps and is judged by the checks at
        // the end.
        if (reply.code == 334)
            reply = Command(c, Base64Encode(server.user));
        if (reply.code == 334)
            reply = SecretCommand(c, "", Base64Secret(server.password));
    } else if (mechanisms.empty()) {
        // Nothing to log in to on this connection: the server decides whether it takes the
        // message as it is (the password is not sent anywhere).
        return true;
    } else {
        Unsupported(c, "a way to log in that we know (AUTH PLAIN or LOGIN)", result);
        return false;
    }
    if (reply.code == 0) {
        NetworkLost(c, result);
        return false;
    }
    // 235 is the one code for a completed login; a 334 left over here means the server still wants
    // something and is treated as a refusal.
    if (reply.code != 235) {
        ServerRefused(c, "the user name or password", reply, result, SmtpStatus::LoginRefused);
        return false;
    }
    return true;
}

void Converse(Conversation &c, const SmtpServer &server, const std::string &from,
              const std::vector<std::string> &recipients, const std::string &message,
              SmtpResult *result)
{
    Reply reply = ReadReply(c);
    if (reply.code == 0)
        return NetworkLost(c, result);
    if (reply.code != 220)
        return ServerRefused(c, "the connection", reply, result);

    // Taken once and used for both greetings, as the local address stays the same when TLS starts.
    std::string name = GreetingName(c.net.s);
    Reply ehlo;
    if (!Greet(c, name, &ehlo, result))
        return;
    if (server.security == SmtpSecurity::StartTls) {
        // An explicit request for STARTTLS is not dropped when the server lacks it: the send ends
        // here instead of going on unencrypted.
        if (!HasExtension(ehlo, "STARTTLS"))
            return Unsupported(c, "a secure connection (STARTTLS)", result);
        reply = Command(c, "STARTTLS");
        if (reply.code == 0)
            return NetworkLost(c, result);
        if (reply.code != 220)
            return ServerRefused(c, "a secure connection", reply, result);
        // Only after the 220 may the TLS handshake begin; until then the server still expects
        // plain commands.
        c.lost = NetStartTls(c.net, server.pinSha256, server.pinOrRoots);
        if (c.lost != NetStatus::Ok)
            return NetworkLost(c, result);
        // What the server offered before TLS does not count.
        if (!Greet(c, name, &ehlo, result))
            return;
    }
    // Comes after any STARTTLS, so that the login sees the mechanisms of the second EHLO and
    // travels encrypted. An empty user skips it.
    if (!server.user.empty() && !Authenticate(c, server, ehlo, result))
        return;

    reply = Command(c, "MAIL FROM:<" + from + ">");
    if (reply.code == 0)
        return NetworkLost(c, result);
    if (reply.code / 100 != 2)
        return ServerRefused(c, "the sender", reply, result);

    for (const std::string &to : recipients) {
        reply = Command(c, "RCPT TO:<" + to + ">");
        if (reply.code == 0)
            return NetworkLost(c, result);
        // The first refusal abandons the message for all recipients, as DATA has not been sent.
        // 550 gives RecipientRefused, 451 gives Refused.
        if (reply.code / 100 != 2) {
            std::string what = "the recipient " + to;
            return ServerRefused(c, what.c_str(), reply, result,
                                 reply.code / 100 == 5 ? SmtpStatus::RecipientRefused
                                                       : SmtpStatus::Refused);
        }
    }

    reply = Command(c, "DATA");
    if (reply.code == 0)
        return NetworkLost(c, result);
    // Only 354 invites the message text; after any other code the server would take its lines for
    // commands.
    if (reply.code != 354)
        return ServerRefused(c, "the message", reply, result);
    // The stuffed text ends with its own "." line, so it goes out without the CRLF that Command
    // adds, and the verdict is read separately.
    if (!SendAll(c, DotStuff(message)))
        return NetworkLost(c, result);
    reply = ReadReply(c);
    if (reply.code == 0)
        return NetworkLost(c, result);
    if (reply.code / 100 != 2)
        return ServerRefused(c, "the message", reply, result);

    // The message is accepted; how the server takes QUIT changes nothing.
    Command(c, "QUIT");
    result->status = SmtpStatus::Sent;
    result->detail[0] = '\0';
}

} // namespace

// Case does not matter: "StartTls" is accepted. Null counts as empty, and for null or an unknown
// word the function returns false and leaves *security as it was.
bool ParseSmtpSecurity(const char *text, SmtpSecurity *security)
{
    std::string word = Upper(text != nullptr ? text : "");
    if (word == "NONE")
        *security = SmtpSecurity::None;
    else if (word == "STARTTLS")
        *security = SmtpSecurity::StartTls;
    else if (word == "TLS")
        *security = SmtpSecurity::Tls;
    else
        return false;
    return true;
}

// Resets the whole struct first, so call it before filling in user, password or pin. Only security
// is kept on failure.
bool ParseSmtpServer(const char *text, SmtpServer *server, SmtpSecurity security)
{
    *server = SmtpServer();
    server->security = security;
    if (text == nullptr)
        return false;
    std::string s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    std::string host = s;
    std::string port;
    // "[::1]:465" has its bracket at index 4, giving the host "::1" and the port "465". "[::1]"
    // alone keeps the default port, while "[::1]:" is refused.
    if (!s.empty() && s.front() == '[') {
        size_t close = s.find(']');
        if (close == std::string::npos)
            return false;
        host = s.substr(1, close - 1);
        if (close + 1 < s.size()) {
            if (s[close + 1] != ':')
                return false;
            port = s.substr(close + 2);
            if (port.empty())
                return false;
        }
    } else {
        size_t colon = s.find(':');
        if (colon != std::string::npos) {
            if (s.find(':', colon + 1) != std::string::npos)
                return false; // a bare IPv6 literal needs brackets
            host = s.substr(0, colon);
            port = s.substr(colon + 1);
            if (port.empty())
                return false;
        }
    }
    if (host.empty() || host.size() >= sizeof server->host)
        return false;
    for (unsigned char ch : host)
        if (ch <= ' ' || ch >= 0x7F || ch == '/' || ch == '\\')
            return false;
    // The default follows the security mode, but a port in the text wins: "host:2525" gives 2525
    // in every mode.
    unsigned long number = security == SmtpSecurity::StartTls ? SMTP_SUBMISSION_PORT
                           : security == SmtpSecurity::Tls    ? SMTPS_PORT
                                                              : SMTP_DEFAULT_PORT;
    if (!port.empty()) {
        // The length limit rules out overflow in strtoul, and the digit test rejects "+25" and
        // "-1", which strtoul would take. Leading zeros pass: "00025" is 25.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = strtoul(port.c_str(), nullptr, 10);
        if (number < 1 || number > 65535)
            return false;
    }
    snprintf(server->host, sizeof server->host, "%s", host.c_str());
    server->port = static_cast<unsigned short>(number);
    return true;
}

// Looks at length and characters only, not at the form of an address, so "postmaster" without an @
// passes.
bool IsSmtpAddressSafe(const std::string &address)
{
    if (address.empty() || address.size() > 254)
        return false;
    for (unsigned char ch : address)
        if (ch <= ' ' || ch >= 0x7F || ch == '<' || ch == '>')
            return false;
    return true;
}

// Turns "a\n.b" into "a\r\n..b\r\n.\r\n". The receiver removes the extra dot; an undoubled lone
// dot would end the message there.
std::string DotStuff(const std::string &message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 50 + 8);
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        char ch = message[i];
        if (ch == '\r' || ch == '\n') {
            // CRLF, a bare CR and a bare LF each end one line.
            if (ch == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && ch == '.')
            out += '.';
        out += ch;
        lineStart = false;
    }
    // A text that already ends in a line break gets no extra blank line.
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

SmtpResult SmtpSend(const SmtpServer &server, const std::string &from,
                    const std::vector<std::string> &recipients, const std::string &message,
                    unsigned timeoutMs)
{
    SmtpResult result;
    // Addresses are checked before connecting, since Converse puts them into its commands as they
    // are.
    if (!IsSmtpAddressSafe(from)) {
        SetDetail(&result, SmtpStatus::BadAddress,
                  "The sender address is not a valid mail address.");
        return result;
    }
    for (const std::string &to : recipients)
        if (!IsSmtpAddressSafe(to)) {
            SetDetail(&result, SmtpStatus::BadAddress,
                      "A recipient address is not a valid mail address.");
            return result;
        }
    if (recipients.empty()) {
        SetDetail(&result, SmtpStatus::BadAddress, "The message has no recipients.");
        return result;
    }

    Conversation c;
    snprintf(c.where, sizeof c.where, "%s:%u", server.host, server.port);
    NetStatus status = NetConnect(c.net, server.host, server.port, timeoutMs);
    if (status != NetStatus::Ok) {
        char text[SMTP_DETAIL_SIZE];
        snprintf(text, sizeof text,
                 status == NetStatus::NotFound ? "The mail server %s could not be found."
                                               : "The mail server %s could not be reached.",
                 c.where);
        SetDetail(&result, SmtpStatus::NetworkFailure, text);
        return result;
    }
    // In this mode the server expects TLS from the first byte, so the handshake must precede
    // Converse, which begins by reading the 220 greeting.
    if (server.security == SmtpSecurity::Tls) {
        c.lost = NetStartTls(c.net, server.pinSha256, server.pinOrRoots);
        if (c.lost != NetStatus::Ok) {
            NetworkLost(c, &result);
            return result;
        }
    }
    Converse(c, server, from, recipients, message, &result);
    return result;
}
