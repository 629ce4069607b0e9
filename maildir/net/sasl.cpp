/*
 * Turns bytes into base64 and builds the SASL PLAIN message from a user and a password. One
 * template does the encoding, and the type it appends to decides whether the text lands in an
 * ordinary string or in a SecretText. The PLAIN message is put together and encoded in SecretText
 * only.
 */
#include "net/sasl.h"

namespace {

template <class Text>
void AppendBase64(std::string_view data, Text *out)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds up to whole groups of three, so 4 bytes reserve 8 characters, padding included.
    out->Reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // Without the unsigned casts, a byte from 0x80 up could sign-extend and push the first
        // index past the table.
        unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                     (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out->Append(digits[v >> 18]);
        out->Append(digits[(v >> 12) & 63]);
        out->Append(digits[(v >> 6) & 63]);
        out->Append(digits[v & 63]);
    }
    // One or two bytes are left: "M" (0x4D) gives the digits 19 and 16, then two pads, "TQ==".
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size())
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out->Append(digits[v >> 18]);
        out->Append(digits[(v >> 12) & 63]);
        out->Append(i + 1 < data.size() ? digits[(v >> 6) & 63] : '=');
        out->Append('=');
    }
}

struct PlainText {
    std::string text;
    void Reserve(size_t size) { text.reserve(size); }
    void Append(char ch) { text += ch; }
};

} // namespace

std::string Base64Encode(std::string_view data)
{
    PlainText out;
    AppendBase64(data, &out);
    return out.text;
}

SecretText Base64Secret(std::string_view data)
{
    SecretText out;
    AppendBase64(data, &out);
    return out;
}

bool SaslPlainMessage(std::string_view user, std::string_view password, SecretText *out)
{
    out->Wipe();
    if (user.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos)
        return false;
    SecretText message;
    message.Reserve(user.size() + password.size() + 2);
    message.Append('\0');
    message.Append(user);
    message.Append('\0');
    message.Append(password);
    AppendBase64(message.view(), out);
    return true;
}
