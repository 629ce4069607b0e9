// A TCP relay on 127.0.0.1 in front of a test server, to play a server that is down, comes
// up, and drops its connections: Start listens on a port and passes every connection on to
// the server's; Stop closes the port and every connection (a reset, as a crash or a lost
// network leaves them). What the clients sent is kept, for a test that looks at the commands
// (over a plain connection).
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class Relay {
public:
    explicit Relay(unsigned short serverPort);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // A port on 127.0.0.1 that nothing listens on (yet).
    static unsigned short FreePort();
    bool Start(unsigned short port);
    void Stop();
    // Everything the clients sent so far, every connection's in the order it came.
    std::string Sent();

private:
    void Run();

    unsigned short serverPort_;
    SOCKET listener_ = INVALID_SOCKET;
    std::vector<std::pair<SOCKET, SOCKET>> pairs_; // (client, server), the relay thread's
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex sentLock_;
    std::string sent_;
};
