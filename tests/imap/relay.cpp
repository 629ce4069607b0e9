#include "relay.h"

#include <ws2tcpip.h>

namespace {

sockaddr_in Loopback(unsigned short port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Closed with a reset: no TIME_WAIT keeps the port from the next Start.
void Reset(SOCKET s)
{
    // Linger on with zero seconds makes closesocket drop unsent data and send a reset instead of
    // the normal closing exchange.
    linger l = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
    closesocket(s);
}

// Passes what from has to to, and appends it to copy when there is one; false when either
// side ended.
bool Pass(SOCKET from, SOCKET to, std::mutex *lock = nullptr, std::string *copy = nullptr)
{
    char buffer[16384];
    // Called after select reported data, so one recv does not wait. What exceeds the buffer is
    // left for the next round.
    int got = recv(from, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    // Recorded before it is sent on, so a command the server has answered is already in the copy.
    // The lock is released before send, which may block.
    if (copy != nullptr) {
        std::lock_guard<std::mutex> guard(*lock);
        copy->append(buffer, static_cast<size_t>(got));
    }
    // send may take only part: if it takes 10000 of 16384 bytes, the next turn sends the other
    // 6384.
    for (int sent = 0; sent < got;) {
        int n = send(to, buffer + sent, got - sent, 0);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

Relay::Relay(unsigned short serverPort) : serverPort_(serverPort)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

Relay::~Relay()
{
    Stop();
    WSACleanup();
}

// Binds to port 0 so the system picks a port, reads it back and releases it. Winsock must already
// be started; on failure the result is 0.
unsigned short Relay::FreePort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(0);
    int size = sizeof a;
    unsigned short port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    closesocket(s);
    return port;
}

bool Relay::Start(unsigned short port)
{
    // Allows a restart without a separate Stop. The text in sent_ is kept across restarts.
    Stop();
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL yes = TRUE;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&yes),
               sizeof yes);
    sockaddr_in a = Loopback(port);
    if (bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listener_, 8) != 0) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        return false;
    }
    // Cleared before the thread starts, or after an earlier Stop Run would return at once.
    stopping_ = false;
    thread_ = std::thread(&Relay::Run, this);
    return true;
}

void Relay::Stop()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    // Run uses the listener and the pairs until it returns, so nothing is closed before the join.
    thread_.join();
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    for (auto &pair : pairs_) {
        Reset(pair.first);
        Reset(pair.second);
    }
    pairs_.clear();
}

std::string Relay::Sent()
{
    std::lock_guard<std::mutex> guard(sentLock_);
    return sent_;
}

void Relay::Run()
{
    while (!stopping_) {
        fd_set readable;
        // select overwrites the set with the ready sockets, so it is rebuilt each round.
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        for (auto &pair : pairs_) {
            FD_SET(pair.first, &readable);
            FD_SET(pair.second, &readable);
        }
        // 50 ms, so that an idle relay still notices stopping_ soon.
        timeval tv = {0, 50000};
        if (select(0, &readable, nullptr, nullptr, &tv) <= 0)
            continue;
        if (FD_ISSET(listener_, &readable)) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in to = Loopback(serverPort_);
            if (client != INVALID_SOCKET &&
                connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
                pairs_.emplace_back(client, server);
            } else {
                Reset(client);
                Reset(server);
            }
        }
        // A pair accepted in this round was not in the set, so it is first read in the next one.
        // The index moves on only past a kept pair: after erasing pair 1 of three, the old pair 2
        // sits at 1 and is looked at next.
        for (size_t i = 0; i < pairs_.size();) {
            auto [client, server] = pairs_[i];
            bool ok = true;
            if (FD_ISSET(client, &readable))
                ok = Pass(client, server, &sentLock_, &sent_);
            if (ok && FD_ISSET(server, &readable))
                ok = Pass(server, client);
            if (ok) {
                ++i;
                continue;
            }
            // One side ending, even by a normal close, resets both.
            Reset(client);
            Reset(server);
            pairs_.erase(pairs_.begin() + static_cast<long>(i));
        }
    }
}
