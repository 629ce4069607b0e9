/*
 * Keeps a password in the registry, encrypted by CryptProtectData under the current user's
 * account. Storing encrypts before it opens the key, so a failed encryption leaves the registry as
 * it was. Loading reverses this and wipes the decrypted buffers.
 */
#include "platform/password.h"

#include <wincrypt.h>

#include <vector>

namespace {

// Owns a buffer that the Crypt calls allocate and the caller must release with LocalFree. It is
// wiped first because after decryption it holds the clear password; copying is barred, as two
// owners would free it twice.
struct LocalBlob {
    DATA_BLOB blob = {0, nullptr};
    LocalBlob() = default;
    ~LocalBlob()
    {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    LocalBlob(const LocalBlob &) = delete;
    LocalBlob &operator=(const LocalBlob &) = delete;
};

// Protected passwords are small; anything larger in the value is not ours.
constexpr DWORD MAX_BLOB = 16 * 1024;

} // namespace

void WipeSecret(std::string &secret)
{
    // The wipe must come before clear, which sets the size to 0. SecureZeroMemory is not optimized
    // away as a plain memset could be.
    if (!secret.empty())
        SecureZeroMemory(&secret[0], secret.size());
    secret.clear();
}

bool StoreImapPassword(const char *keyPath, const std::string &password)
{
    DATA_BLOB in = {static_cast<DWORD>(password.size()),
                    reinterpret_cast<BYTE *>(const_cast<char *>(password.data()))};
    LocalBlob out;
    // With UI forbidden, the call fails where it would otherwise show a prompt.
    if (!CryptProtectData(&in, L"Maildir MAPI IMAP password", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return false;
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc =
        RegSetValueExA(key, IMAP_PASSWORD_VALUE, 0, REG_BINARY, out.blob.pbData, out.blob.cbData);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool LoadImapPassword(const char *keyPath, std::string *password)
{
    // Emptied first, so every failure below leaves no old password behind.
    WipeSecret(*password);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> data(MAX_BLOB);
    DWORD type = 0;
    // Holds the buffer's capacity going in and the value's length coming out; a larger value makes
    // the query fail.
    DWORD size = MAX_BLOB;
    LONG rc = RegQueryValueExA(key, IMAP_PASSWORD_VALUE, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_BINARY || size == 0)
        return false;
    DATA_BLOB in = {size, data.data()};
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob))
        return false;
    password->assign(reinterpret_cast<const char *>(out.blob.pbData), out.blob.cbData);
    return true;
}

bool LoadImapPassword(const char *keyPath, SecretText *password)
{
    std::string text;
    bool ok = LoadImapPassword(keyPath, &text);
    *password = text;
    // The clear text passed through an ordinary string, which is wiped here whether or not loading
    // succeeded.
    WipeSecret(text);
    return ok;
}

void ForgetImapPassword(const char *keyPath)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    // Removes only this value; the key and its other values stay.
    RegDeleteValueA(key, IMAP_PASSWORD_VALUE);
    RegCloseKey(key);
}
