/*
 * Keeps mail profiles in the current user's registry: a requested name becomes a profile name, and
 * that profile's values are read or written under it. ResolveProfileName belongs first, because
 * the other functions put the name they get into the key path through ProfileKeyPath, which checks
 * nothing. Texts come in through ReadRegistryText, with environment variables expanded for the
 * folder, the server and the default name but not in ReadProfileText. No state is shared between
 * calls: a function that opens a key closes it before returning.
 */
#include "platform/profile.h"

#include <cstring>

#include "core/copy_cut.h"
#include "platform/registry_text.h"

namespace {

// A REG_SZ or REG_EXPAND_SZ value (expanded) into out, cut to size; false when missing or
// another type.
bool ReadText(HKEY key, const char *name, char *out, size_t size)
{
    // Emptied first, so a false return leaves "" for ReadProfile, which ignores the result for
    // SmtpServer.
    out[0] = '\0';
    std::string text;
    if (!ReadRegistryText(key, name, MdRegText::Expanded, 1023, &text))
        return false;
    CopyCut(out, size, text.c_str());
    return true;
}

} // namespace

std::string ProfileKeyPath(const char *profile)
{
    return std::string(MD_PROFILES_KEY) + "\\" + profile;
}

std::string ReadProfileText(const char *profile, const char *name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return std::string();
    std::string value;
    // The result needs no check: on failure ReadRegistryText leaves value empty, which is the
    // answer for a missing text.
    ReadRegistryText(key, name, MdRegText::Plain, PROFILE_TEXT_LIMIT, &value);
    RegCloseKey(key);
    return value;
}

bool ProfileAllowsPlainPassword(const char *profile)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD value = 0, type = 0, size = sizeof value;
    bool read = RegQueryValueExA(key, "AllowPlainPassword", nullptr, &type,
                                 reinterpret_cast<BYTE *>(&value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    // Only a REG_DWORD of exactly 1 says yes; a missing value, the text "1" or the number 2 all
    // mean no.
    return read && type == REG_DWORD && size == sizeof value && value == 1;
}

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
        // The type is asked first to tell two cases apart: a missing or non-text value falls back
        // to MD_DEFAULT_PROFILE, while a text that ReadText cannot take is refused.
        bool present = RegQueryValueExA(key, "DefaultProfile", nullptr, &type, nullptr, &bytes) ==
                           ERROR_SUCCESS &&
                       (type == REG_SZ || type == REG_EXPAND_SZ);
        char chosen[1024];
        if (present && !ReadText(key, "DefaultProfile", chosen, sizeof chosen))
            refused = true;
        else if (present && chosen[0] != '\0') {
            // With MD_PROFILE_SIZE at 129, a name of 128 characters passes and one of 129 is
            // refused, even when the caller's buffer is larger.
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
    // name must not point into *profile, which has just been reset.
    CopyCut(profile->name, sizeof profile->name, name);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(name).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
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
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(name).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The + 1 stores the terminator too. As the type is REG_SZ, a "%" in the path stays literal
    // when ReadProfile reads it back.
    LONG rc = RegSetValueExA(key, "Maildir", 0, REG_SZ, reinterpret_cast<const BYTE *>(maildir),
                             static_cast<DWORD>(strlen(maildir) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void NormalizeFolder(const char *path, char *out, size_t size)
{
    char full[MAX_PATH] = "";
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    // GetFullPathNameA returns 0 on failure and the size it needs when full is too small; in both
    // cases the path is taken as given.
    if (length == 0 || length >= sizeof full)
        CopyCut(full, sizeof full, path);
    length = static_cast<DWORD>(strlen(full));
    // Keep "C:\" whole; "C:\Mail\" becomes "C:\Mail".
    while (length > 3 && (full[length - 1] == '\\' || full[length - 1] == '/'))
        full[--length] = '\0';
    CopyCut(out, size, full);
}
