// The check of a TLS server's certificate after the handshake (see net_stream.h).
#pragma once

#include "net/net_stream.h"

#include <wincrypt.h>

// Ok when the certificate is the pinned one (pinHex: 64 lower-case hex digits) or, with no
// pin (or another certificate than the pinned one when rootsToo), when its chain ends in a
// trusted root, is valid now and names host. sha256Hex (NET_SHA256_HEX_SIZE) receives the
// certificate's SHA-256 either way ("" if it cannot be made).
NetStatus CheckServerCertificate(PCCERT_CONTEXT cert, const char *host, const char *pinHex,
                                 bool rootsToo, char *sha256Hex);
