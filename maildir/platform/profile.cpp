#include "platform/profile.h"

#include <cstring>

namespace {

void CopyCut(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t length = strlen(text);
    if (length >= size)
        length = size - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

// A REG_SZ or REG_EXPAND_SZ value into out (terminated); false when missing or another type.
bool ReadText(HKEY key, const char *name, char *out, size_t size)
{
    out[0] = '\0';
    char buffer[1024];
    DWORD type = 0;
    DWORD bytes = sizeof buffer - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    buffer[bytes < sizeof buffer ? bytes : sizeof buffer - 1] = '\0';
    if (type == REG_EXPAND_SZ) {
        char expanded[1024];
        DWORD length = ExpandEnvironmentStringsA(buffer, expanded, sizeof expanded);
        if (length == 0 || length > sizeof expanded)
            return false;
        CopyCut(out, size, expanded);
    } else {
        CopyCut(out, size, buffer);
    }
    return true;
}

} // namespace

bool ResolveProfileName(const char *requested, char *name, size_t size)
{
    name[0] = '\0';
    if (requested != nullptr && *requested != '\0') {
        if (strlen(requested) >= size || strchr(requested, '\\') != nullptr)
            return false;
        CopyCut(name, size, requested);
        return true;
    }
    HKEY key;
    bool refused = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, MD_SETTINGS_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // A name cut to fit would name another profile: one that does not fit is refused.
        DWORD type = 0, bytes = 0;
        bool present = RegQueryValueExA(key, "DefaultProfile", nullptr, &type, nullptr, &bytes) ==
                           ERROR_SUCCESS &&
                       (type == REG_SZ || type == REG_EXPAND_SZ);
        char chosen[1024];
        if (present && !ReadText(key, "DefaultProfile", chosen, sizeof chosen))
            refused = true;
        else if (present && chosen[0] != '\0') {
            if (strlen(chosen) >= size || strlen(chosen) >= MD_PROFILE_SIZE ||
                strchr(chosen, '\\') != nullptr)
                refused = true;
            else
                CopyCut(name, size, chosen);
        }
        RegCloseKey(key);
    }
    if (refused)
        return false;
    if (name[0] == '\0')
        CopyCut(name, size, MD_DEFAULT_PROFILE);
    return true;
}

void ReadProfile(const char *name, MdProfile *profile)
{
    *profile = MdProfile();
    CopyCut(profile->name, sizeof profile->name, name);
    char path[sizeof MD_PROFILES_KEY + MD_PROFILE_SIZE + 1];
    strcpy(path, MD_PROFILES_KEY "\\");
    CopyCut(path + strlen(path), sizeof path - strlen(path), name);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    profile->exists = true;
    char folder[MAX_PATH];
    if (ReadText(key, "Maildir", folder, sizeof folder) && folder[0] != '\0')
        NormalizeFolder(folder, profile->maildir, sizeof profile->maildir);
    ReadText(key, "SmtpServer", profile->smtpServer, sizeof profile->smtpServer);
    RegCloseKey(key);
}

bool StoreProfileMaildir(const char *name, const char *maildir)
{
    char path[sizeof MD_PROFILES_KEY + MD_PROFILE_SIZE + 1];
    strcpy(path, MD_PROFILES_KEY "\\");
    CopyCut(path + strlen(path), sizeof path - strlen(path), name);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, "Maildir", 0, REG_SZ, reinterpret_cast<const BYTE *>(maildir),
                             static_cast<DWORD>(strlen(maildir) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void NormalizeFolder(const char *path, char *out, size_t size)
{
    char full[MAX_PATH] = "";
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        CopyCut(full, sizeof full, path);
    length = static_cast<DWORD>(strlen(full));
    // Keep "C:\" whole; "C:\Mail\" becomes "C:\Mail".
    while (length > 3 && (full[length - 1] == '\\' || full[length - 1] == '/'))
        full[--length] = '\0';
    CopyCut(out, size, full);
}
