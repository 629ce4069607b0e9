// The live settings record and the registry operations behind it.
#include "settings/settings.h"

#include <cstring>
#include <string>

const char SettingsKeyPath[] = "Software\\Kestrune\\Quillbell";

// Holds usable defaults before main runs; the registry is not consulted until LoadSettings.
Settings AppSettings = DefaultSettings();

namespace {

// Read on a first run only, to take over what the mail system already knows.
const char MailProfilesPath[] = "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
const char MailProgramPath[] = "SOFTWARE\\Microsoft";

// strncpy fills the rest of the field with zeros but leaves out the terminator when the text has
// width characters or more, so the last byte is set by hand. The width must be at least 1.
void CopyText(char *field, size_t width, const char *text)
{
    strncpy(field, text, width - 1);
    field[width - 1] = '\0';
}

} // namespace

Settings DefaultSettings()
{
    Settings s;
    // Empties the text fields and also clears the padding; the zeros assigned below only spell out
    // the defaults.
    memset(&s, 0, sizeof s);
    s.MailSystem = 0;
    s.ShowUnread = 1;
    s.HideWhenNoMail = 0;
    s.NumEnvelopes = 30;
    s.NumNotifies = 10;
    s.CheckMinutes = 1;
    s.LastPropPage = 0;
    s.OnlyNotifyCustom = 0;
    // Marks settings that were never stored; LoadSettings tests for it after reading the registry.
    s.Audio = -1;
    s.DisplayEnvelope = 1;
    s.PlayMediaFile = 0;
    CopyText(s.MapiDLL, sizeof s.MapiDLL, "MAPI32.DLL");
    return s;
}

// Returns null on any failure, also when the key exists but does not grant both reading and
// writing. The caller owns the key and hands it to a RegKeyGuard to have it closed.
HKEY OpenRegKey(HKEY root, const char *path, bool create)
{
    HKEY key = nullptr;
    LONG rc;
    if (create)
        rc = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                             nullptr, &key, nullptr);
    else
        rc = RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WRITE, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
}

// Stores byteCount bytes as they are. Callers pass the width of the whole field, so an Author
// takes 50 bytes in the registry however short the name is.
bool WriteRegString(HKEY key, const char *name, const char *field, DWORD byteCount)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(field), byteCount) ==
           ERROR_SUCCESS;
}

bool WriteRegDword(HKEY key, const char *name, LONG number)
{
    // A negative number keeps its bits: -1 is stored as 0xFFFFFFFF and ReadRegDword turns it back
    // into -1.
    DWORD data = static_cast<DWORD>(number);
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data),
                          sizeof data) == ERROR_SUCCESS;
}

// Changes the field only on success, so a default put there beforehand survives a missing or
// refused value. For a field of 50, a text of 49 characters with its terminator is taken, while 50
// characters are refused.
bool ReadRegValue(HKEY key, const char *name, char *field, DWORD fieldWidth)
{
    if (!key || fieldWidth == 0)
        return false;
    // The registry may leave a partial copy behind on failure, so read beside the field.
    std::string data(fieldWidth, '\0');
    DWORD size = fieldWidth;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&data[0]), &size) !=
            ERROR_SUCCESS ||
        size > fieldWidth)
        return false;
    // Data that fills the field without a terminator is a longer text cut short: refuse it.
    if (memchr(data.data(), '\0', size) == nullptr && size == fieldWidth)
        return false;
    memcpy(field, data.data(), fieldWidth); // the rest of data is zero, so this terminates
    return true;
}

// Leaves the number alone on failure, as ReadRegValue does with its field. The type of the value
// is not asked for, only its size.
bool ReadRegDword(HKEY key, const char *name, LONG *number)
{
    if (!key)
        return false;
    DWORD data = 0;
    DWORD size = sizeof data;
    // Fewer than 4 bytes is no number we stored (a "1" string would read as 49): refuse it.
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&data), &size) !=
            ERROR_SUCCESS ||
        size != sizeof data)
        return false;
    *number = static_cast<LONG>(data);
    return true;
}

void LoadSettings()
{
    Settings &s = AppSettings;
    // Every value starts from its default, so the reads below need no check of their results.
    s = DefaultSettings();
    // Creates the key on a first run. If even that fails, the defaults stand and Audio stays -1.
    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, true));
    if (key) {
        ReadRegValue(key, "MailPath", s.MailPath, sizeof s.MailPath);
        ReadRegValue(key, "Profile", s.Profile, sizeof s.Profile);
        ReadRegValue(key, "LastInbox", s.LastInbox, sizeof s.LastInbox);
        ReadRegDword(key, "MailSystem", &s.MailSystem);
        ReadRegDword(key, "ShowUnread", &s.ShowUnread);
        ReadRegDword(key, "HideWhenNoMail", &s.HideWhenNoMail);
        ReadRegDword(key, "NumEnvelopes", &s.NumEnvelopes);
        ReadRegDword(key, "NumNotifies", &s.NumNotifies);
        ReadRegDword(key, "CheckMinutes", &s.CheckMinutes);
        ReadRegDword(key, "LastPropPage", &s.LastPropPage);
        ReadRegDword(key, "OnlyNotifyCustom", &s.OnlyNotifyCustom);
        ReadRegValue(key, "MediaFile", s.MediaFile, sizeof s.MediaFile);
        ReadRegDword(key, "Audio", &s.Audio);
        ReadRegDword(key, "DisplayEnvelope", &s.DisplayEnvelope);
        ReadRegDword(key, "PlayMediaFile", &s.PlayMediaFile);
    }
    // Only the upper end is limited here; LoadCustomNotifications treats 0 or less as no table.
    if (s.NumNotifies > MaxNotifies)
        s.NumNotifies = MaxNotifies;

    // SaveSettings writes Audio as it stands, so it must have left -1 before a save. Otherwise the
    // next load comes through here again and may replace the stored Profile and MailPath.
    if (s.Audio == -1) {
        RegKeyGuard profiles(OpenRegKey(HKEY_CURRENT_USER, MailProfilesPath, false));
        if (profiles)
            ReadRegValue(profiles, "DefaultProfile", s.Profile, sizeof s.Profile);
        RegKeyGuard program(OpenRegKey(HKEY_LOCAL_MACHINE, MailProgramPath, false));
        if (program)
            ReadRegValue(program, "Exchange", s.MailPath, sizeof s.MailPath);
    }

    // Has to follow the reading of MailSystem, which picks the library: 1 and 3 give MAPIVI32.DLL,
    // any other number MAPI32.DLL. A stored "MapiDLL" is read last and so wins over this choice.
    CopyText(s.MapiDLL, sizeof s.MapiDLL,
             s.MailSystem == 1 || s.MailSystem == 3 ? "MAPIVI32.DLL" : "MAPI32.DLL");
    if (key)
        ReadRegValue(key, "MapiDLL", s.MapiDLL, sizeof s.MapiDLL);
}

void SaveSettings()
{
    const Settings &s = AppSettings;
    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, true));
    if (!key)
        return;
    WriteRegString(key, "MailPath", s.MailPath, sizeof s.MailPath);
    WriteRegString(key, "Profile", s.Profile, sizeof s.Profile);
    WriteRegString(key, "LastInbox", s.LastInbox, sizeof s.LastInbox);
    WriteRegDword(key, "MailSystem", s.MailSystem);
    WriteRegDword(key, "ShowUnread", s.ShowUnread);
    WriteRegDword(key, "HideWhenNoMail", s.HideWhenNoMail);
    WriteRegDword(key, "NumEnvelopes", s.NumEnvelopes);
    WriteRegDword(key, "NumNotifies", s.NumNotifies);
    WriteRegDword(key, "CheckMinutes", s.CheckMinutes);
    WriteRegDword(key, "LastPropPage", s.LastPropPage);
    WriteRegDword(key, "OnlyNotifyCustom", s.OnlyNotifyCustom);
    WriteRegString(key, "MediaFile", s.MediaFile, sizeof s.MediaFile);
    WriteRegDword(key, "Audio", s.Audio);
    WriteRegDword(key, "DisplayEnvelope", s.DisplayEnvelope);
    // MapiDLL is left out on purpose of the list: once stored, it would override the choice by
    // MailSystem at each later load.
    WriteRegDword(key, "PlayMediaFile", s.PlayMediaFile);
}
