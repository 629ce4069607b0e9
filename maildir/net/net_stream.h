// A client connection over Winsock, plain or TLS through SChannel, for the mail protocols.
// Every read waits at most the stream's timeout (the TLS handshake too), lines are read
// within a bound the caller sets, and writes go out in as few TLS records as possible.
//
// Design rationale: SChannel is asked for manual certificate validation and the stream
// checks the server's certificate itself after the handshake (the chain against the system's
// trusted roots, the SSL policy, and the chain's own error status, then the host name by our
// own rules, host_match.h), or compares it with a SHA-256 the user pinned. Some SChannel implementations (Wine's) accept
// any certificate even when asked to validate, and pass a partial chain in the policy check.
#pragma once

#include <winsock2.h>
#include <windows.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
#include <schannel.h>

#include <string>
#include <string_view>

constexpr unsigned NET_DEFAULT_TIMEOUT_MS = 30000;
constexpr size_t NET_HOST_SIZE = 256;
constexpr size_t NET_SHA256_HEX_SIZE = 65; // 64 hex digits and the terminator

enum class NetStatus {
    Ok,
    NotFound,        // the host name is not known
    Unreachable,     // no connection could be made
    Timeout,         // no answer in time
    Closed,          // the peer ended the connection (or it broke)
    TooLong,         // a line longer than the caller allows
    TlsFailed,       // the TLS handshake or a record failed
    CertUntrusted,   // no trusted root vouches for the certificate
    CertExpired,     // the certificate (or one of its chain) is not valid now
    CertWrongName,   // the certificate is for another host name
    CertPinMismatch, // not the certificate whose SHA-256 the user pinned
};

struct NetStream {
    NetStream() = default;
    ~NetStream();
    NetStream(const NetStream &) = delete;
    NetStream &operator=(const NetStream &) = delete;

    SOCKET s = INVALID_SOCKET;
    bool winsock = false; // WSAStartup succeeded for this stream
    // The longest silence a read or write waits through; read at every wait, so a caller may
    // shorten it at any time.
    unsigned timeoutMs = NET_DEFAULT_TIMEOUT_MS;
    // When set (NetSetDeadline), no wait goes past this tick, however the peer trickles.
    bool hasDeadline = false;
    DWORD deadline = 0;
    char host[NET_HOST_SIZE] = ""; // the name connected to (for the certificate check)
    bool tls = false;              // the handshake is done; reads and writes are records
    CredHandle credentials = {};
    CtxtHandle context = {};
    bool haveCredentials = false;
    bool haveContext = false;
    SecPkgContext_StreamSizes sizes = {};
    std::string raw;     // received TLS bytes not yet decrypted
    std::string plain;   // data received and not yet read
    size_t plainPos = 0; // how much of `plain` was read already
    // After a TLS handshake: the SHA-256 of the server's certificate, lower-case hex, so
    // that a user told it is untrusted can be shown what to pin.
    char peerSha256[NET_SHA256_HEX_SIZE] = "";
};

// Connects to host:port within timeoutMs, which then bounds every read and write.
NetStatus NetConnect(NetStream &stream, const char *host, unsigned short port, unsigned timeoutMs);
// The TLS handshake over the connection (implicit TLS, or after STARTTLS), then the check of
// the server's certificate: against pinSha256 (hex, any case, ':' and spaces allowed) when
// it is not empty, else against the trusted roots and the host name connected to. With
// rootsToo, a certificate other than the pinned one may still pass through the roots.
NetStatus NetStartTls(NetStream &stream, const char *pinSha256, bool rootsToo = false);
NetStatus NetWrite(NetStream &stream, std::string_view data);
// One line without its line end (CRLF or LF). TooLong when no line end comes within
// maxLength bytes.
NetStatus NetReadLine(NetStream &stream, size_t maxLength, std::string *line);
// Appends exactly size bytes to out.
NetStatus NetReadExact(NetStream &stream, size_t size, std::string *out);
// Takes in what the socket holds, waiting up to ms for more when it holds nothing new, however
// much was received before (part of a response waits for its rest); Closed when the peer ended
// the connection. Part of a TLS record is kept for the next call.
NetStatus NetWaitMore(NetStream &stream, unsigned ms);
// Takes in, without waiting, whatever the socket holds (whole TLS records decrypted; part of
// one kept). For a caller that must not block.
NetStatus NetPoll(NetStream &stream);
// What was received and not read yet.
std::string_view NetBuffered(const NetStream &stream);
// Every wait from now on ends by ms from now (Timeout), until NetClearDeadline.
void NetSetDeadline(NetStream &stream, unsigned ms);
void NetClearDeadline(NetStream &stream);
// Ends the connection (a TLS close_notify first, when TLS is up). Safe to call twice.
void NetClose(NetStream &stream);

// The user's words for a failure ("The server's certificate has expired." and the like).
const char *NetStatusText(NetStatus status);
// pin as 64 lower-case hex digits into out (NET_SHA256_HEX_SIZE); false when it is not a
// SHA-256 in hex (':' and white space between digits are allowed).
bool NormalizeSha256(const char *pin, char *out);
