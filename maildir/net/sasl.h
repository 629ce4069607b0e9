// What the mail protocols' authentication (SASL, RFC 4422) needs: base64, and the PLAIN
// mechanism's message (RFC 4616).
#pragma once

#include <string>
#include <string_view>

#include "core/secret_text.h"

std::string Base64Encode(std::string_view data);
// The same, for a secret.
SecretText Base64Secret(std::string_view data);
// base64 of "\0user\0password" (no authorization identity); false when either holds a NUL,
// which the mechanism cannot carry.
bool SaslPlainMessage(std::string_view user, std::string_view password, SecretText *out);
