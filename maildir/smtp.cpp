/*
 * Sends one mail message to one server over plain Winsock. SmtpSend checks the addresses, resolves
 * the host, takes the first address that connects and hands the socket to Converse, which goes
 * through greeting, sender, recipients, data and QUIT in that order. Commands leave through
 * SendAll and are answered through ReadReply, which builds a reply out of ReadLine; bytes received
 * beyond one line wait in the Conversation's buffer for the next read. A reply code of 0 stands
 * for a broken conversation and becomes NetworkFailure, while an unwanted code becomes a refusal
 * that quotes the server.
 */
#include "smtp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A reply line longer than this, or a reply of more lines, is not SMTP talking.
constexpr size_t MAX_REPLY_LINE = 2048;
constexpr int MAX_REPLY_LINES = 100;

// WSACleanup has to pair with a successful WSAStartup, so ok remembers the outcome and the
// destructor does nothing after a failure. A copy would clean up twice, hence the deleted copy
// operations.
struct WinsockGuard {
    bool ok = false;
    WinsockGuard()
    {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockGuard()
    {
        if (ok)
            WSACleanup();
    }
    WinsockGuard(const WinsockGuard &) = delete;
    WinsockGuard &operator=(const WinsockGuard &) = delete;
};

// Closes its socket on every way out of a scope. INVALID_SOCKET means nothing is owned; code that
// takes the handle over must put that value back, or the socket is closed twice.
struct SocketGuard {
    SOCKET s = INVALID_SOCKET;
    SocketGuard() = default;
    ~SocketGuard()
    {
        if (s != INVALID_SOCKET)
            closesocket(s);
    }
    SocketGuard(const SocketGuard &) = delete;
    SocketGuard &operator=(const SocketGuard &) = delete;
};

struct AddrInfoGuard {
    addrinfo *list = nullptr;
    AddrInfoGuard() = default;
    ~AddrInfoGuard()
    {
        if (list)
            freeaddrinfo(list);
    }
    AddrInfoGuard(const AddrInfoGuard &) = delete;
    AddrInfoGuard &operator=(const AddrInfoGuard &) = delete;
};

struct Reply {
    // 0 means no usable reply. A parsed code lies between 200 and 599, so the two cannot be
    // confused.
    int code = 0;
    std::string text; // the last line, without the code, for messages
};

// One conversation: the socket, its read buffer and the server's name for messages.
struct Conversation {
    // A borrowed handle: the SocketGuard in SmtpSend closes it.
    SOCKET s = INVALID_SOCKET;
    // Received but not yet handed out as lines; one recv may bring several lines or only part of
    // one.
    std::string buffer;
    // Holds "host:port". At most 255 characters of host, a colon, five digits and the terminator
    // need 262 of the 264 bytes.
    char where[SMTP_HOST_SIZE + 8] = "";
};

// A text longer than detail is cut and still zero-terminated, so a long server reply cannot
// overrun the array.
void SetDetail(SmtpResult *result, SmtpStatus status, const char *text)
{
    result->status = status;
    snprintf(result->detail, sizeof result->detail, "%s", text);
}

// Non-blocking connect bounded by timeoutMs, then a blocking socket with send and receive
// timeouts.
bool ConnectWithTimeout(SOCKET s, const addrinfo *ai, unsigned timeoutMs)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return false;
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        // On a non-blocking socket this error only says that the connect is under way; any other
        // one is final.
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        // Winsock reports a failed connect in the except set. Watching it ends the wait at once
        // instead of after the whole timeout.
        FD_SET(s, &failed);
        // 1500 ms becomes 1 second and 500000 microseconds.
        timeval tv = {static_cast<long>(timeoutMs / 1000),
                      static_cast<long>(timeoutMs % 1000) * 1000};
        // select gives 0 on a timeout, and a count of 1 may come from the except set, hence the
        // second test. Winsock ignores the first argument.
        if (select(0, nullptr, &writable, &failed, &tv) != 1 || !FD_ISSET(s, &writable))
            return false;
        int error = 0;
        int size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0 ||
            error != 0)
            return false;
    }
    // SendAll and ReadLine count on blocking calls. Left non-blocking, recv would fail at once
    // whenever the reply had not arrived yet.
    u_long blocking = 0;
    if (ioctlsocket(s, FIONBIO, &blocking) != 0)
        return false;
    // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval. They bound each
    // single send or recv, not the conversation as a whole.
    DWORD ms = timeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
    return true;
}

// send may take fewer bytes than offered, so the loop advances by what was really taken. The 64 KB
// pieces also keep the length within the int that send expects.
bool SendAll(Conversation &c, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        size_t chunk = data.size() - done;
        if (chunk > 65536)
            chunk = 65536;
        int n = send(c.s, data.data() + done, static_cast<int>(chunk), 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One line without its CRLF; false when the connection ends, times out or talks nonsense.
bool ReadLine(Conversation &c, std::string *line)
{
    for (;;) {
        // The buffer is searched before recv is called, since the last read may already have
        // brought this line; waiting for more could then stall until the timeout.
        size_t end = c.buffer.find('\n');
        if (end != std::string::npos) {
            *line = c.buffer.substr(0, end);
            c.buffer.erase(0, end + 1);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            return true;
        }
        // Reached only while no line end is in the buffer. It keeps a server that sends no line
        // breaks from growing the buffer without bound: 2048 bytes plus one chunk make 3072 at
        // most.
        if (c.buffer.size() > MAX_REPLY_LINE)
            return false;
        char chunk[1024];
        // recv gives 0 when the server has closed the connection and a negative value on errors,
        // timeouts included. A partial line is not returned in either case.
        int n = recv(c.s, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        c.buffer.append(chunk, static_cast<size_t>(n));
    }
}

// A whole reply, multi-line ("250-...", then "250 ..."). code stays 0 when the server did
// not answer or the answer was not SMTP.
Reply ReadReply(Conversation &c)
{
    Reply reply;
    for (int i = 0; i < MAX_REPLY_LINES; ++i) {
        std::string line;
        if (!ReadLine(c, &line))
            return Reply();
        // Accepts "250", "250 text" and "250-text". The length tests come first, so that line[3]
        // is read only when it exists.
        if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
            line[2] < '0' || line[2] > '9' || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return Reply();
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        // The lines of one reply must agree on the code: "250-a" followed by "550 b" counts as no
        // answer.
        if (reply.code != 0 && code != reply.code)
            return Reply();
        reply.code = code;
        reply.text = line.size() > 4 ? line.substr(4) : std::string();
        // A space or a bare code marks the last line, a hyphen announces another. "250-SIZE" then
        // "250 HELP" returns 250 with the text "HELP".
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

void NetworkLost(Conversation &c, SmtpResult *result)
{
    char text[SMTP_DETAIL_SIZE];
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
    // SMTP wants a tag before an IPv6 literal, so ::1 is sent as "[IPv6:::1]".
    if (local.ss_family == AF_INET6)
        return std::string("[IPv6:") + host + "]";
    return std::string("[") + host + "]";
}

void Converse(Conversation &c, const std::string &from, const std::vector<std::string> &recipients,
              const std::string &message, SmtpResult *result)
{
    Reply reply = ReadReply(c);
    if (reply.code == 0)
        return NetworkLost(c, result);
    // The server speaks first, and 220 is its sign that it is ready for commands.
    if (reply.code != 220)
        return ServerRefused(c, "the connection", reply, result);

    std::string name = GreetingName(c.s);
    reply = Command(c, "EHLO " + name);
    if (reply.code == 0)
        return NetworkLost(c, result);
    if (reply.code / 100 != 2) {
        // An old server that knows only HELO answers EHLO with 500 or 502.
        reply = Command(c, "HELO " + name);
        if (reply.code == 0)
            return NetworkLost(c, result);
        if (reply.code / 100 != 2)
            return ServerRefused(c, "the greeting", reply, result);
    }

    reply = Command(c, "MAIL FROM:<" + from + ">");
    if (reply.code == 0)
        return NetworkLost(c, result);
    if (reply.code / 100 != 2)
        return ServerRefused(c, "the sender", reply, result);

    for (const std::string &to : recipients) {
        reply = Command(c, "RCPT TO:<" + to + ">");
        if (reply.code == 0)
            return NetworkLost(c, result);
        // One refused recipient ends the send before DATA, so nobody gets the message. 550 / 100
        // is 5 and gives RecipientRefused; a temporary 450 gives Refused.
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
    // Without the go-ahead of 354 the server would read the message lines as commands.
    if (reply.code != 354)
        return ServerRefused(c, "the message", reply, result);
    // DotStuff already supplies the closing "." line that the server waits for. Command would add
    // one more CRLF after it, so sending and reading are done separately here.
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

// On failure *server holds the defaults, not what the caller had in it before.
bool ParseSmtpServer(const char *text, SmtpServer *server)
{
    *server = SmtpServer();
    if (text == nullptr)
        return false;
    std::string s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    std::string host = s;
    std::string port;
    // For "[::1]:2525" close is 4, so the host is the 3 characters from index 1, "::1", and the
    // port is what follows the colon.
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
    // A host of exactly the array's size is refused too, because the terminator needs a byte.
    if (host.empty() || host.size() >= sizeof server->host)
        return false;
    for (unsigned char ch : host)
        if (ch <= ' ' || ch >= 0x7F || ch == '/' || ch == '\\')
            return false;
    unsigned long number = SMTP_DEFAULT_PORT;
    if (!port.empty()) {
        // Five digits cannot overflow strtoul, and the digit test keeps out the signs and blanks
        // that strtoul would accept. "host:0" fails the range test below.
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

bool IsSmtpAddressSafe(const std::string &address)
{
    if (address.empty() || address.size() > 254)
        return false;
    for (unsigned char ch : address)
        if (ch <= ' ' || ch >= 0x7F || ch == '<' || ch == '>')
            return false;
    return true;
}

// ".a\nb" becomes "..a\r\nb\r\n.\r\n". Without the doubled dot, a message line holding just "."
// would end the data early.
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
    // Adds the missing end of an unfinished last line. An empty message gives only ".\r\n", as
    // lineStart is still true.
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
    // All address checks come before any network call, so a bad recipient late in the list is
    // found before the server hears of the message.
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
    // Declared before the address list and the socket guards, so it is destroyed after them:
    // WSACleanup must come after closesocket and freeaddrinfo.
    WinsockGuard winsock;
    if (!winsock.ok) {
        SetDetail(&result, SmtpStatus::NetworkFailure, "The network is not available.");
        return result;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char port[8];
    snprintf(port, sizeof port, "%u", server.port);
    AddrInfoGuard addresses;
    if (getaddrinfo(server.host, port, &hints, &addresses.list) != 0 || addresses.list == nullptr) {
        char text[SMTP_DETAIL_SIZE];
        snprintf(text, sizeof text, "The mail server %s could not be found.", c.where);
        SetDetail(&result, SmtpStatus::NetworkFailure, text);
        return result;
    }
    SocketGuard socket_;
    // The timeout applies to each address anew: three unreachable ones can take three times
    // timeoutMs.
    for (const addrinfo *ai = addresses.list; ai != nullptr; ai = ai->ai_next) {
        SocketGuard attempt;
        attempt.s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (attempt.s == INVALID_SOCKET)
            continue;
        if (ConnectWithTimeout(attempt.s, ai, timeoutMs)) {
            // Hands the socket to the outer guard. Clearing attempt.s keeps the inner guard from
            // closing it at the break.
            socket_.s = attempt.s;
            attempt.s = INVALID_SOCKET;
            break;
        }
    }
    if (socket_.s == INVALID_SOCKET) {
        char text[SMTP_DETAIL_SIZE];
        snprintf(text, sizeof text, "The mail server %s could not be reached.", c.where);
        SetDetail(&result, SmtpStatus::NetworkFailure, text);
        return result;
    }
    c.s = socket_.s;
    Converse(c, from, recipients, message, &result);
    return result;
}
