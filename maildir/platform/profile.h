// Mail profiles: HKCU\Software\Kestrune\Maildir MAPI\Profiles\<name>, with the values
// "Maildir" (the folder, a Windows path) and "SmtpServer" (host[:port], optional).
// An empty profile name means the default profile: the one that the value "DefaultProfile"
// of HKCU\Software\Kestrune\Maildir MAPI names, else the profile "Default".
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

constexpr size_t MD_PROFILE_SIZE = 129;
constexpr size_t MD_SMTP_SIZE = 256;

#define MD_SETTINGS_KEY "Software\\Kestrune\\Maildir MAPI"
#define MD_PROFILES_KEY MD_SETTINGS_KEY "\\Profiles"
#define MD_DEFAULT_PROFILE "Default"

// The longest text ReadProfileText takes, in bytes.
constexpr size_t PROFILE_TEXT_LIMIT = 511;

// The profile's key under HKEY_CURRENT_USER: the one place that spells it.
std::string ProfileKeyPath(const char *profile);
// A REG_SZ value of the profile ("" when missing, of another type or too long).
std::string ReadProfileText(const char *profile, const char *name);

struct MdProfile {
    char name[MD_PROFILE_SIZE] = "";
    char maildir[MAX_PATH] = "";
    char smtpServer[MD_SMTP_SIZE] = "";
    bool exists = false; // the profile's key is there
};

// The profile a logon asks for: the default profile's name for null or "". False when the
// name cannot be a profile (too long, or a backslash, which would reach into other keys).
bool ResolveProfileName(const char *requested, char *name, size_t size);
// Reads the profile's values; missing or unusable values stay empty.
void ReadProfile(const char *name, MdProfile *profile);
// Stores the folder as the profile's "Maildir", creating the profile when needed.
bool StoreProfileMaildir(const char *name, const char *maildir);
// The full form of a folder path without a trailing backslash, cut to size.
void NormalizeFolder(const char *path, char *out, size_t size);
