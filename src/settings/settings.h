// The live settings and the small registry operations every module uses.
#pragma once

#include <windows.h>

// HKEY_CURRENT_USER\Software\Kestrune\Quillbell
extern const char SettingsKeyPath[];

// Field widths count the terminator.
constexpr int MAILPATH_SIZE = 260;
constexpr int PROFILE_SIZE = 129;
constexpr int LASTINBOX_SIZE = 30;
constexpr int MEDIAFILE_SIZE = 260;
constexpr int MAPIDLL_SIZE = 260;

// The most rule slots a table holds. A larger "NumNotifies" can only come from a damaged or
// hand-edited registry; honouring it would cost one registry lookup per slot at every load.
constexpr LONG MaxNotifies = 1000;

// Every field bears the name of its registry value; flags are off at 0, on otherwise.
struct Settings {
    char MailPath[MAILPATH_SIZE];
    char Profile[PROFILE_SIZE];
    char LastInbox[LASTINBOX_SIZE];
    LONG MailSystem;
    LONG ShowUnread;
    LONG HideWhenNoMail;
    LONG NumEnvelopes;
    LONG NumNotifies;
    LONG CheckMinutes;
    LONG LastPropPage;
    LONG OnlyNotifyCustom;
    char MediaFile[MEDIAFILE_SIZE];
    LONG Audio; // -1 after loading means no settings were ever stored: a first run
    LONG DisplayEnvelope;
    LONG PlayMediaFile;
    char MapiDLL[MAPIDLL_SIZE]; // read from "MapiDLL" when present, never written
};

extern Settings AppSettings;

// The defaults, as a process starts with them.
Settings DefaultSettings();

HKEY OpenRegKey(HKEY root, const char *path, bool create);
bool WriteRegString(HKEY key, const char *name, const char *field, DWORD byteCount);
bool WriteRegDword(HKEY key, const char *name, LONG number);
bool ReadRegValue(HKEY key, const char *name, char *field, DWORD fieldWidth);
bool ReadRegDword(HKEY key, const char *name, LONG *number);

// Closes a key from OpenRegKey when the operation that opened it ends.
class RegKeyGuard {
public:
    explicit RegKeyGuard(HKEY key) : key_(key) {}
    ~RegKeyGuard()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegKeyGuard(const RegKeyGuard &) = delete;
    RegKeyGuard &operator=(const RegKeyGuard &) = delete;
    operator HKEY() const { return key_; }

private:
    HKEY key_;
};

void LoadSettings();
void SaveSettings();
