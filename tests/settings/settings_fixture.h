// Shared set-up for the settings tests: every test starts from an empty settings key and no
// mail-system entries, with the defaults in memory and no rule table.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "registry_helpers.h"
#include "settings/custom_notifications.h"
#include "settings/settings.h"

inline const char MailProfilesPath[] = "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
inline const char MailProgramPath[] = "SOFTWARE\\Microsoft";
inline const char RulesPath[] = "Software\\Kestrune\\Quillbell\\Custom Notifications";

// Only the single values are deleted from the mail system's keys, since those keys can hold other
// data. The program's own key goes with all its subkeys.
inline void ResetSettingsRegistry()
{
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    SHDeleteValueA(HKEY_CURRENT_USER, MailProfilesPath, "DefaultProfile");
    SHDeleteValueA(HKEY_LOCAL_MACHINE, MailProgramPath, "Exchange");
}

inline std::string RulePath(int number)
{
    return std::string(RulesPath) + "\\" + std::to_string(number);
}

inline void WriteSz(HKEY root, const std::string &path, const char *name, const std::string &text)
{
    // The terminator is stored too, so a text of 59 characters takes 60 bytes. A failed assertion
    // leaves only this helper; the calling test goes on.
    ASSERT_TRUE(WriteRawValue(root, path.c_str(), name, REG_SZ, text.c_str(), text.size() + 1));
}

inline void WriteDword(HKEY root, const std::string &path, const char *name, DWORD number)
{
    ASSERT_TRUE(WriteRawValue(root, path.c_str(), name, REG_DWORD, &number, sizeof number));
}

class SettingsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettingsRegistry();
        // AppSettings and the rule table are globals shared by all tests, so both are put back
        // along with the registry.
        FreeCustomNotifications();
        AppSettings = DefaultSettings();
    }
    void TearDown() override
    {
        // Runs after a failed assertion as well, so a broken test leaves nothing for the next one.
        FreeCustomNotifications();
        ResetSettingsRegistry();
        AppSettings = DefaultSettings();
    }
};
