// A TLS connection to one of the servers of the run, for the certificate tests.
#pragma once

#include "imap_fixture.h"
#include "net/net_stream.h"

inline NetStatus ConnectTls(const char *host, const char *port, const char *pin,
                            unsigned timeoutMs = 10000)
{
    NetStream stream;
    NetStatus status = NetConnect(stream, host, ServerPort(port), timeoutMs);
    if (status != NetStatus::Ok)
        return status;
    return NetStartTls(stream, pin);
}
