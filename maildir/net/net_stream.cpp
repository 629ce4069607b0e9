/*
 * Carries a client's TCP connection, plain at first and optionally raised to TLS through Schannel,
 * and gives callers lines, exact byte counts or whatever has arrived. Received bytes end up in
 * n.plain, where plainPos marks the first unread one; under TLS they pass through n.raw, which
 * holds undecrypted records. NetConnect comes first, then NetStartTls if wanted, then reads and
 * writes, and NetClose undoes it all. Waits for the socket are made with select, so a timeout and
 * an optional deadline can bound them.
 */
#include "net/net_stream.h"

#include <ws2tcpip.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/copy_cut.h"
#include "net/cert_check.h"

namespace {

// A TLS record is at most 16 KiB of data plus its overhead; anything far beyond that,
// buffered undecrypted, is not TLS.
constexpr size_t MAX_RAW = 256 * 1024;

// Owns the list from getaddrinfo, so NetConnect can return from the middle of its loop without
// leaking it. Copying is barred because two owners would free the list twice.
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

// Connects in non-blocking mode so that select, not the system's own much longer limit, bounds the
// wait. The timeout applies to each address: with 10000 ms and three silent addresses NetConnect
// may take 30 seconds. On false the caller still owns the socket and closes it.
bool ConnectOne(SOCKET s, const addrinfo *ai, unsigned timeoutMs)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return false;
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // timeval wants seconds and microseconds: 2500 ms becomes 2 and 500000.
        timeval tv = {static_cast<long>(timeoutMs / 1000),
                      static_cast<long>(timeoutMs % 1000) * 1000};
        // Winsock reports a refused connection in the third set, not as writable, so without
        // failed a refusal would be noticed only when the timeout ran out.
        if (select(0, nullptr, &writable, &failed, &tv) != 1 || !FD_ISSET(s, &writable))
            return false;
        int error = 0;
        int size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0 ||
            error != 0)
            return false;
    }
    // The rest of the code expects a blocking socket: a send that takes only part of the data then
    // waits, up to SO_SNDTIMEO, instead of failing with WSAEWOULDBLOCK.
    u_long blocking = 0;
    if (ioctlsocket(s, FIONBIO, &blocking) != 0)
        return false;
    DWORD ms = timeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
    // Lets small writes, such as one command line, leave at once instead of being held back to be
    // merged with later ones.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
               sizeof noDelay);
    return true;
}

// How long the next wait may last: the stream's timeout, cut to its deadline. False when the
// deadline has passed.
bool WaitBudget(const NetStream &n, unsigned *ms)
{
    *ms = n.timeoutMs;
    if (!n.hasDeadline)
        return true;
    // The unsigned subtraction stays right when the tick count wraps: a deadline of 100 seen at
    // 0xFFFFFF9C leaves 200 ms. Read as signed, a passed deadline is negative; this holds only for
    // deadlines less than 2^31 ms (about 24 days) ahead.
    long left = static_cast<long>(n.deadline - GetTickCount());
    if (left <= 0)
        return false;
    if (static_cast<unsigned long>(left) < *ms)
        *ms = static_cast<unsigned>(left);
    return true;
}

// Waits at most ms for the socket to be readable (or writable); Timeout when it is not.
NetStatus WaitSocket(const NetStream &n, bool write, unsigned ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(n.s, &set);
    timeval tv = {static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
    int count = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
    // An error from select means the socket is unusable and is reported as Closed, not as a
    // timeout that a caller might wait out.
    if (count < 0)
        return NetStatus::Closed;
    return count == 0 ? NetStatus::Timeout : NetStatus::Ok;
}

// Sends everything or fails; after a failure part of the data may already be on its way. The wait
// budget is worked out anew for each piece, so without a deadline the timeout limits each wait,
// not the whole transfer.
NetStatus SendRaw(NetStream &n, const char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        size_t chunk = size - done;
        // Keeps the length within the int that send takes and lets the deadline be looked at
        // between pieces.
        if (chunk > 256 * 1024)
            chunk = 256 * 1024;
        unsigned ms = 0;
        if (!WaitBudget(n, &ms))
            return NetStatus::Timeout;
        NetStatus ready = WaitSocket(n, true, ms);
        if (ready != NetStatus::Ok)
            return ready;
        int sent = send(n.s, data + done, static_cast<int>(chunk), 0);
        if (sent <= 0)
            return WSAGetLastError() == WSAETIMEDOUT ? NetStatus::Timeout : NetStatus::Closed;
        done += static_cast<size_t>(sent);
    }
    return NetStatus::Ok;
}

NetStatus ReceiveAvailable(NetStream &n, std::string &out);

// Waits at most the stream's timeout (and its deadline) for bytes from the socket and appends
// them to out.
NetStatus ReceiveRaw(NetStream &n, std::string &out)
{
    if (n.s == INVALID_SOCKET)
        return NetStatus::Closed;
    unsigned ms = 0;
    if (!WaitBudget(n, &ms))
        return NetStatus::Timeout;
    NetStatus ready = WaitSocket(n, false, ms);
    if (ready != NetStatus::Ok)
        return ready;
    return ReceiveAvailable(n, out);
}

// One recv of what the socket holds (the caller knows it is readable).
NetStatus ReceiveAvailable(NetStream &n, std::string &out)
{
    // Straight into the buffer, in large pieces: each recv costs a good deal under Wine.
    constexpr size_t CHUNK = 64 * 1024;
    // The buffer is grown first and then cut to what came: with 100 bytes before and 1460 received
    // it ends at 1560. When recv fails it returns to its old size, so earlier data is kept.
    size_t before = out.size();
    out.resize(before + CHUNK);
    int got = recv(n.s, &out[before], static_cast<int>(CHUNK), 0);
    out.resize(before + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got > 0)
        return NetStatus::Ok;
    // Zero is the peer's orderly end of sending, not an empty read.
    if (got == 0)
        return NetStatus::Closed;
    return WSAGetLastError() == WSAETIMEDOUT ? NetStatus::Timeout : NetStatus::Closed;
}

// Sends a token Schannel allocated and frees it in either case. With a status that is already a
// failure nothing is sent but the buffer is still released, so callers can pass their status
// without a separate clean-up path.
void SendTokens(NetStream &n, SecBuffer &token, NetStatus *status)
{
    if (token.pvBuffer != nullptr) {
        if (token.cbBuffer > 0 && *status == NetStatus::Ok)
            *status = SendRaw(n, static_cast<const char *>(token.pvBuffer), token.cbBuffer);
        FreeContextBuffer(token.pvBuffer);
        token.pvBuffer = nullptr;
    }
}

// The same set goes into each InitializeSecurityContextA call here. ISC_REQ_ALLOCATE_MEMORY is why
// output tokens are released with FreeContextBuffer, and manual validation leaves the judgement of
// the certificate to CheckServerCertificate.
constexpr DWORD HANDSHAKE_FLAGS = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                  ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                  ISC_REQ_MANUAL_CRED_VALIDATION;

// Exchanges tokens with the server until Schannel reports the context complete, then reads the
// record sizes NetWrite needs. The have flags are set as soon as each handle exists, so NetClose
// can release them after a failure at any later step. The server's certificate has not been judged
// when this returns Ok.
NetStatus Handshake(NetStream &n)
{
    SCHANNEL_CRED cred = {};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    char package[] = UNISP_NAME_A;
    if (AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr,
                                  nullptr, &n.credentials, &expiry) != SEC_E_OK)
        return NetStatus::TlsFailed;
    n.haveCredentials = true;

    DWORD outFlags = 0;
    SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
    // The opening call has no input and creates n.context; the calls in the loop continue that
    // context. n.host is given as the target name, which Schannel also sends to the server as the
    // name wanted.
    SECURITY_STATUS st =
        InitializeSecurityContextA(&n.credentials, nullptr, n.host, HANDSHAKE_FLAGS, 0, 0, nullptr,
                                   0, &n.context, &outDesc, &outFlags, &expiry);
    if (st != SEC_I_CONTINUE_NEEDED) {
        if (out.pvBuffer)
            FreeContextBuffer(out.pvBuffer);
        return NetStatus::TlsFailed;
    }
    n.haveContext = true;
    NetStatus status = NetStatus::Ok;
    SendTokens(n, out, &status);
    if (status != NetStatus::Ok)
        return status;

    bool needInput = true;
    n.raw.clear();
    for (;;) {
        if (needInput) {
            if (n.raw.size() > MAX_RAW)
                return NetStatus::TlsFailed;
            status = ReceiveRaw(n, n.raw);
            // A server that hangs up during the handshake is reported as a TLS failure, while a
            // timeout stays a timeout.
            if (status != NetStatus::Ok)
                return status == NetStatus::Closed ? NetStatus::TlsFailed : status;
        }
        // The second buffer is empty on entry. Schannel changes its type to SECBUFFER_EXTRA when
        // bytes at the end of the input were not consumed.
        SecBuffer in[2] = {{static_cast<unsigned long>(n.raw.size()), SECBUFFER_TOKEN, &n.raw[0]},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        out = {0, SECBUFFER_TOKEN, nullptr};
        outDesc = {SECBUFFER_VERSION, 1, &out};
        st = InitializeSecurityContextA(&n.credentials, &n.context, n.host, HANDSHAKE_FLAGS, 0, 0,
                                        &inDesc, 0, nullptr, &outDesc, &outFlags, &expiry);
        // n.raw is left as it is: the next receive appends to it and the whole message is offered
        // again.
        if (st == SEC_E_INCOMPLETE_MESSAGE) {
            if (out.pvBuffer)
                FreeContextBuffer(out.pvBuffer);
            needInput = true;
            continue;
        }
        if (st != SEC_E_OK && st != SEC_I_CONTINUE_NEEDED && st != SEC_I_INCOMPLETE_CREDENTIALS) {
            if (out.pvBuffer)
                FreeContextBuffer(out.pvBuffer);
            return NetStatus::TlsFailed;
        }
        SendTokens(n, out, &status);
        if (status != NetStatus::Ok)
            return status;
        // The unused bytes are the last ones: with 1000 in n.raw and 200 extra, the first 800 go.
        // Bytes left over when the handshake completes are the first application records and stay
        // for DecryptBuffered. When a client certificate was asked for, input without extra bytes
        // is kept, because the repeated call needs it.
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 &&
            in[1].cbBuffer <= n.raw.size())
            n.raw.erase(0, n.raw.size() - in[1].cbBuffer);
        else if (st != SEC_I_INCOMPLETE_CREDENTIALS)
            n.raw.clear();
        if (st == SEC_E_OK)
            break;
        // Asked for a client certificate we do not have: go on without one.
        needInput = st != SEC_I_INCOMPLETE_CREDENTIALS && n.raw.empty();
    }
    // A maximum of 0 has to be refused, since NetWrite would then cut chunks of no bytes and never
    // finish.
    if (QueryContextAttributesA(&n.context, SECPKG_ATTR_STREAM_SIZES, &n.sizes) != SEC_E_OK ||
        n.sizes.cbMaximumMessage == 0)
        return NetStatus::TlsFailed;
    return NetStatus::Ok;
}

// Decrypts the whole records among the bytes received into n.plain, until one gives data;
// part of a record stays in n.raw.
NetStatus DecryptBuffered(NetStream &n, bool *gotData)
{
    *gotData = false;
    while (!n.raw.empty()) {
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(n.raw.size()), SECBUFFER_DATA, &n.raw[0]},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS st = DecryptMessage(&n.context, &desc, 0, nullptr);
        // Only part of a record is there; n.raw is untouched and waits for the bytes that follow.
        if (st == SEC_E_INCOMPLETE_MESSAGE)
            break;
        // The server sent its close notification, so this is the regular end of the stream.
        if (st == SEC_I_CONTEXT_EXPIRED)
            return NetStatus::Closed;
        if (st != SEC_E_OK)
            return NetStatus::TlsFailed; // renegotiation included: we do not offer it
        // A record may decrypt to no data at all. Comparing sizes finds that case, and the loop
        // goes on to the next record.
        size_t before = n.plain.size();
        std::string extra;
        // DecryptMessage works in place, so these buffers point into n.raw. What is wanted has to
        // be copied before the swap below replaces it; with no extra buffer the swap leaves n.raw
        // empty.
        for (const SecBuffer &b : buffers) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
                n.plain.append(static_cast<const char *>(b.pvBuffer), b.cbBuffer);
            else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0)
                extra.assign(static_cast<const char *>(b.pvBuffer), b.cbBuffer);
        }
        n.raw.swap(extra);
        if (n.plain.size() > before) {
            *gotData = true;
            break;
        }
    }
    return n.raw.size() > MAX_RAW ? NetStatus::TlsFailed : NetStatus::Ok;
}

// Decrypts what arrived into n.plain, receiving more when a record is incomplete.
NetStatus ReceiveTls(NetStream &n)
{
    // Buffered bytes are decrypted before the socket is waited on: a whole record may already be
    // in n.raw, and the server may send nothing more until it is answered.
    for (;;) {
        bool got = false;
        NetStatus status = DecryptBuffered(n, &got);
        if (status != NetStatus::Ok || got)
            return status;
        status = ReceiveRaw(n, n.raw);
        if (status != NetStatus::Ok)
            return status;
    }
}

// Drops bytes already read. A partly read buffer is moved only when more than 64 KiB and over half
// of it is consumed, which keeps copying rare: at position 70000 of 100000 the last 30000 bytes
// move down, at 70000 of 200000 nothing does. Positions held from before the call may become
// stale.
void CompactPlain(NetStream &n)
{
    if (n.plainPos > 0 && n.plainPos == n.plain.size()) {
        n.plain.clear();
        n.plainPos = 0;
    } else if (n.plainPos > 64 * 1024 && n.plainPos * 2 > n.plain.size()) {
        n.plain.erase(0, n.plainPos);
        n.plainPos = 0;
    }
}

// Ok means at least one new byte was appended to n.plain, which is what lets the loops in
// NetReadLine and NetReadExact make progress.
NetStatus ReceiveMore(NetStream &n)
{
    CompactPlain(n);
    return n.tls ? ReceiveTls(n) : ReceiveRaw(n, n.plain);
}

// Tells the server that the end is intended. It needs the context, the credentials and the socket,
// so NetClose calls it before releasing them. A failure is dropped, as the connection is being
// closed anyway.
void SendCloseNotify(NetStream &n)
{
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control = {sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(&n.context, &controlDesc) != SEC_E_OK)
        return;
    SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
    DWORD outFlags = 0;
    TimeStamp expiry;
    SECURITY_STATUS st =
        InitializeSecurityContextA(&n.credentials, &n.context, n.host, HANDSHAKE_FLAGS, 0, 0,
                                   nullptr, 0, nullptr, &outDesc, &outFlags, &expiry);
    NetStatus status =
        st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED ? NetStatus::Ok : NetStatus::TlsFailed;
    SendTokens(n, out, &status);
}

} // namespace

NetStream::~NetStream() { NetClose(*this); }

// Closes whatever the stream held, so it can be used again. NotFound means the name gave no
// address; Unreachable that Winsock did not start or no address accepted a connection. After a
// failure Winsock stays started, and NetClose, the next NetConnect or the destructor balances it.
NetStatus NetConnect(NetStream &n, const char *host, unsigned short port, unsigned timeoutMs)
{
    NetClose(n);
    n.timeoutMs = timeoutMs;
    CopyCut(n.host, sizeof n.host, host);
    if (!n.winsock) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return NetStatus::Unreachable;
        n.winsock = true;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char portText[8];
    snprintf(portText, sizeof portText, "%u", port);
    AddrInfoGuard addresses;
    if (getaddrinfo(host, portText, &hints, &addresses.list) != 0 || addresses.list == nullptr)
        return NetStatus::NotFound;
    // Addresses are tried in the order the resolver gives, IPv6 and IPv4 alike, and the first that
    // connects is kept.
    for (const addrinfo *ai = addresses.list; ai != nullptr; ai = ai->ai_next) {
        SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == INVALID_SOCKET)
            continue;
        if (ConnectOne(s, ai, timeoutMs)) {
            n.s = s;
            return NetStatus::Ok;
        }
        closesocket(s);
    }
    return NetStatus::Unreachable;
}

// Raises an open plain connection to TLS. A pin that cannot be normalized is refused before
// anything is sent, not treated as having no pin. After any failure tls is still false and writes
// would go out unencrypted, so the caller must close the stream if the handshake had begun.
NetStatus NetStartTls(NetStream &n, const char *pinSha256, bool rootsToo)
{
    char pin[NET_SHA256_HEX_SIZE] = "";
    if (pinSha256 != nullptr && pinSha256[0] != '\0' && !NormalizeSha256(pinSha256, pin))
        return NetStatus::CertPinMismatch;
    if (n.s == INVALID_SOCKET || n.tls)
        return NetStatus::TlsFailed;
    // Anything the peer sent before the handshake would be read as plain text after it.
    if (n.plainPos != n.plain.size())
        return NetStatus::TlsFailed;
    n.plain.clear();
    n.plainPos = 0;
    NetStatus status = Handshake(n);
    if (status != NetStatus::Ok)
        return status;
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesA(&n.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
        cert == nullptr)
        return NetStatus::CertUntrusted;
    // n.peerSha256 is filled before the verdict, so a refused certificate's hash can still be
    // shown.
    status = CheckServerCertificate(cert, n.host, pin, rootsToo, n.peerSha256);
    CertFreeCertificateContext(cert);
    if (status != NetStatus::Ok)
        return status;
    // Set last: from here on reads and writes go through the context, and NetClose sends a close
    // notification.
    n.tls = true;
    return NetStatus::Ok;
}

NetStatus NetWrite(NetStream &n, std::string_view data)
{
    if (n.s == INVALID_SOCKET)
        return NetStatus::Closed;
    if (!n.tls)
        return SendRaw(n, data.data(), data.size());
    // Encryption is done in place, so each piece is copied into a buffer of our own with room for
    // header and trailer around it. With a maximum of 16384, 40000 bytes go out as records of
    // 16384, 16384 and 7232.
    std::string record;
    size_t done = 0;
    while (done < data.size()) {
        size_t chunk = data.size() - done;
        if (chunk > n.sizes.cbMaximumMessage)
            chunk = n.sizes.cbMaximumMessage;
        record.resize(n.sizes.cbHeader + chunk + n.sizes.cbTrailer);
        memcpy(&record[n.sizes.cbHeader], data.data() + done, chunk);
        SecBuffer buffers[4] = {
            {n.sizes.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]},
            {static_cast<unsigned long>(chunk), SECBUFFER_DATA, &record[n.sizes.cbHeader]},
            {n.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[n.sizes.cbHeader + chunk]},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        if (EncryptMessage(&n.context, 0, &desc, 0) != SEC_E_OK)
            return NetStatus::TlsFailed;
        // The trailer may come out shorter than its maximum, right after the data.
        size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        NetStatus status = SendRaw(n, record.data(), total);
        if (status != NetStatus::Ok)
            return status;
        done += chunk;
    }
    return NetStatus::Ok;
}

NetStatus NetReadLine(NetStream &n, size_t maxLength, std::string *line)
{
    // Marks how far the buffer is known to hold no line feed, so a line arriving in many pieces is
    // not scanned from its start each time.
    size_t searched = n.plainPos;
    for (;;) {
        size_t end = n.plain.find('\n', searched);
        if (end != std::string::npos) {
            size_t length = end - n.plainPos;
            if (length > 0 && n.plain[end - 1] == '\r')
                --length;
            // The line stays in the buffer unread, so another call with the same limit gives
            // TooLong again.
            if (length > maxLength)
                return NetStatus::TooLong;
            line->assign(n.plain, n.plainPos, length);
            n.plainPos = end + 1;
            return NetStatus::Ok;
        }
        // Room for the CR of a line of the greatest length.
        if (n.plain.size() - n.plainPos > maxLength + 1)
            return NetStatus::TooLong;
        searched = n.plain.size();
        size_t before = n.plainPos;
        NetStatus status = ReceiveMore(n);
        if (status != NetStatus::Ok)
            return status;
        // With plainPos at 70000 and 100000 bytes buffered, compaction removes 70000, and searched
        // goes from 100000 to 30000, still the first byte not looked at.
        searched -= before - n.plainPos; // the buffer may have been compacted
    }
}

// Appends to out without clearing it. If the connection fails midway, the bytes taken so far
// remain in out and are gone from the buffer.
NetStatus NetReadExact(NetStream &n, size_t size, std::string *out)
{
    while (size > 0) {
        size_t have = n.plain.size() - n.plainPos;
        if (have > 0) {
            size_t take = have < size ? have : size;
            out->append(n.plain, n.plainPos, take);
            n.plainPos += take;
            size -= take;
            continue;
        }
        NetStatus status = ReceiveMore(n);
        if (status != NetStatus::Ok)
            return status;
    }
    return NetStatus::Ok;
}

NetStatus NetWaitMore(NetStream &n, unsigned ms)
{
    if (n.s == INVALID_SOCKET)
        return NetStatus::Closed;
    // A count, not a position, because NetPoll may compact the buffer and move plainPos.
    const size_t before = n.plain.size() - n.plainPos;
    // Polled before waiting: a complete record already in n.raw would not make the socket
    // readable.
    NetStatus status = NetPoll(n);
    if (status != NetStatus::Ok || ms == 0 || n.plain.size() - n.plainPos > before)
        return status;
    status = WaitSocket(n, false, ms);
    // Nothing arriving is no failure here. Ok therefore does not promise new data; the caller sees
    // that from NetBuffered.
    if (status == NetStatus::Timeout)
        return NetStatus::Ok;
    if (status != NetStatus::Ok)
        return status;
    return NetPoll(n);
}

// Takes in what has already arrived without waiting. When it reports Closed, data received earlier
// in the same call is still in n.plain and can be read.
NetStatus NetPoll(NetStream &n)
{
    if (n.s == INVALID_SOCKET)
        return NetStatus::Closed;
    CompactPlain(n);
    // A server that sends without pause is taken in a piece at a time.
    while (n.plain.size() - n.plainPos < MAX_RAW) {
        if (n.tls) {
            bool got = false;
            NetStatus status = DecryptBuffered(n, &got);
            if (status != NetStatus::Ok)
                return status;
            if (got)
                continue; // more whole records may follow
        }
        NetStatus status = WaitSocket(n, false, 0);
        if (status == NetStatus::Timeout)
            return NetStatus::Ok;
        if (status != NetStatus::Ok)
            return status;
        // Under TLS the bytes go to n.raw, and the next round decrypts them before asking the
        // socket again.
        status = ReceiveAvailable(n, n.tls ? n.raw : n.plain);
        if (status != NetStatus::Ok)
            return status;
    }
    return NetStatus::Ok;
}

// The view points into n.plain and is valid only until a call changes that buffer; it consumes
// nothing.
std::string_view NetBuffered(const NetStream &n)
{
    return std::string_view(n.plain).substr(n.plainPos);
}

// Sets one end for all following waits together, while timeoutMs starts afresh with each. With
// 4000 ms left and a timeout of 10000, the next wait lasts at most 4000.
void NetSetDeadline(NetStream &n, unsigned ms)
{
    n.hasDeadline = true;
    n.deadline = GetTickCount() + ms;
}

// NetClose and NetConnect leave a deadline as it is, so it stays in force until this call or a new
// NetSetDeadline.
void NetClearDeadline(NetStream &n) { n.hasDeadline = false; }

// Releases things in the reverse of the order they were made, Winsock last because closesocket
// still needs it. Each step checks and resets its own flag or handle, so calling this twice, or on
// a stream that never connected, does nothing more. Unread data is discarded.
void NetClose(NetStream &n)
{
    if (n.tls && n.s != INVALID_SOCKET)
        SendCloseNotify(n);
    n.tls = false;
    if (n.haveContext) {
        DeleteSecurityContext(&n.context);
        n.haveContext = false;
    }
    if (n.haveCredentials) {
        FreeCredentialsHandle(&n.credentials);
        n.haveCredentials = false;
    }
    if (n.s != INVALID_SOCKET) {
        closesocket(n.s);
        n.s = INVALID_SOCKET;
    }
    if (n.winsock) {
        WSACleanup();
        n.winsock = false;
    }
    n.raw.clear();
    n.plain.clear();
    n.plainPos = 0;
}

const char *NetStatusText(NetStatus status)
{
    // The texts are constants the caller must not free; a value outside the enumeration falls
    // through to the empty string at the end.
    switch (status) {
    case NetStatus::Ok: return "";
    case NetStatus::NotFound: return "The server could not be found.";
    case NetStatus::Unreachable: return "The server could not be reached.";
    case NetStatus::Timeout: return "The server did not answer in time.";
    case NetStatus::Closed: return "The connection to the server was lost.";
    case NetStatus::TooLong: return "The server sent a line that is too long.";
    case NetStatus::TlsFailed: return "A secure (TLS) connection to the server could not be made.";
    case NetStatus::CertUntrusted:
        return "The server's certificate is not trusted: no trusted authority vouches for it.";
    case NetStatus::CertExpired: return "The server's certificate has expired or is not valid yet.";
    case NetStatus::CertWrongName: return "The server's certificate is for another server name.";
    case NetStatus::CertPinMismatch:
        return "The server's certificate is not the one whose SHA-256 the profile names.";
    }
    return "";
}

// Brings a pin to the form CheckServerCertificate compares: "AB:CD ..." becomes "abcd...". out
// needs 65 bytes; a 65th digit is refused before it is stored, which leaves the last place for the
// terminator.
bool NormalizeSha256(const char *pin, char *out)
{
    size_t digits = 0;
    for (const char *p = pin; *p != '\0'; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == ':' || ch == ' ' || ch == '\t')
            continue;
        if (!isxdigit(ch) || digits == 64)
            return false;
        out[digits++] = static_cast<char>(tolower(ch));
    }
    out[digits] = '\0';
    if (digits != 64) {
        out[0] = '\0';
        return false;
    }
    return true;
}
