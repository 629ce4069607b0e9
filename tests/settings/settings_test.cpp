// AppSettings against the real registry: defaults, first run, library choice, stored forms and
// values the loader must refuse.
#include "settings_fixture.h"

#include <cstring>
#include <vector>

namespace {

// SettingsKeyPath as a std::string, for the helpers that take one.
const std::string Key = SettingsKeyPath;

DWORD CountValues(const char *path)
{
    HKEY key;
    // A missing key returns 999, so it cannot pass for an empty key, which gives 0.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 999;
    DWORD subkeys = 0, values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // The sum is 0 only if the key has neither subkeys nor values.
    return subkeys + values;
}

using SettingsTest = SettingsRegistryTest;

TEST_F(SettingsTest, NoKeyGivesDefaultsAndLeavesAnEmptyKey)
{
    // Leftovers in memory that the load has to replace even though the registry offers nothing.
    strcpy(AppSettings.MailPath, "left over");
    AppSettings.CheckMinutes = 7;
    LoadSettings();
    // Loading creates the settings key but stores no value in it.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, SettingsKeyPath));
    EXPECT_EQ(CountValues(SettingsKeyPath), 0u);
    Settings expected = DefaultSettings();
    // Compares all bytes, so remains of "left over" behind a new terminator would fail as well.
    EXPECT_EQ(memcmp(&AppSettings, &expected, sizeof expected), 0);
    EXPECT_STREQ(AppSettings.MailPath, "");
    EXPECT_STREQ(AppSettings.Profile, "");
    EXPECT_STREQ(AppSettings.LastInbox, "");
    EXPECT_STREQ(AppSettings.MediaFile, "");
    // The comparison above only ties the load to DefaultSettings(); these lines fix what the
    // defaults themselves are.
    EXPECT_EQ(AppSettings.MailSystem, 0);
    EXPECT_EQ(AppSettings.ShowUnread, 1);
    EXPECT_EQ(AppSettings.HideWhenNoMail, 0);
    EXPECT_EQ(AppSettings.NumEnvelopes, 30);
    EXPECT_EQ(AppSettings.NumNotifies, 10);
    EXPECT_EQ(AppSettings.CheckMinutes, 1);
    EXPECT_EQ(AppSettings.LastPropPage, 0);
    EXPECT_EQ(AppSettings.OnlyNotifyCustom, 0);
    EXPECT_EQ(AppSettings.Audio, -1);
    EXPECT_EQ(AppSettings.DisplayEnvelope, 1);
    EXPECT_EQ(AppSettings.PlayMediaFile, 0);
    EXPECT_STREQ(AppSettings.MapiDLL, "MAPI32.DLL");
}

TEST_F(SettingsTest, FirstRunTakesProfileAndMailProgramFromTheMailSystem)
{
    // No Audio value is stored, and that is what makes this load a first run: the profile and the
    // mail program are then looked up in the mail system's own entries.
    WriteSz(HKEY_CURRENT_USER, MailProfilesPath, "DefaultProfile", "Office Profile");
    WriteSz(HKEY_LOCAL_MACHINE, MailProgramPath, "Exchange", "C:\\Exchange\\EXCHNG32.EXE");
    LoadSettings();
    EXPECT_EQ(AppSettings.Audio, -1);
    EXPECT_STREQ(AppSettings.Profile, "Office Profile");
    EXPECT_STREQ(AppSettings.MailPath, "C:\\Exchange\\EXCHNG32.EXE");
}

TEST_F(SettingsTest, FirstRunWithOnlyOneMailSystemValueKeepsTheOtherDefault)
{
    // The two entries are looked up independently, so a missing profile does not stop the program
    // from being found.
    WriteSz(HKEY_LOCAL_MACHINE, MailProgramPath, "Exchange", "mailer.exe");
    LoadSettings();
    EXPECT_STREQ(AppSettings.MailPath, "mailer.exe");
    EXPECT_STREQ(AppSettings.Profile, "");
}

TEST_F(SettingsTest, StoredAudioMeansNoFirstRunAndNoDiscovery)
{
    WriteSz(HKEY_CURRENT_USER, MailProfilesPath, "DefaultProfile", "Office Profile");
    WriteSz(HKEY_LOCAL_MACHINE, MailProgramPath, "Exchange", "C:\\Exchange\\EXCHNG32.EXE");
    // Audio 0 counts as stored just as 1 does; a test for non-zero would wrongly take 0 for a
    // first run.
    for (DWORD audio : {0u, 1u}) {
        WriteSz(HKEY_CURRENT_USER, Key, "Profile", "Mine");
        WriteDword(HKEY_CURRENT_USER, Key, "Audio", audio);
        LoadSettings();
        EXPECT_EQ(AppSettings.Audio, static_cast<LONG>(audio));
        EXPECT_STREQ(AppSettings.Profile, "Mine");
        // The program is there to be found, but the lookup is skipped altogether, so the path
        // keeps its empty default.
        EXPECT_STREQ(AppSettings.MailPath, "");
    }
}

TEST_F(SettingsTest, MailSystemChoosesTheLibraryAndAStoredMapiDllWins)
{
    // 1 and 3 select MAPIVI32.DLL, 0 and 2 select MAPI32.DLL.
    const struct {
        DWORD mailSystem;
        const char *library;
    } cases[] = {{0, "MAPI32.DLL"}, {1, "MAPIVI32.DLL"}, {2, "MAPI32.DLL"}, {3, "MAPIVI32.DLL"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mailSystem);
        // The previous case left a stored MapiDLL behind, which would hide the choice made from
        // MailSystem.
        ResetSettingsRegistry();
        WriteDword(HKEY_CURRENT_USER, Key, "MailSystem", c.mailSystem);
        LoadSettings();
        EXPECT_EQ(AppSettings.MailSystem, static_cast<LONG>(c.mailSystem));
        EXPECT_STREQ(AppSettings.MapiDLL, c.library);

        // MailSystem is still stored, so this shows which of the two has the last word.
        WriteSz(HKEY_CURRENT_USER, Key, "MapiDLL", "Z:\\build\\MDMAPI32.DLL");
        LoadSettings();
        EXPECT_STREQ(AppSettings.MapiDLL, "Z:\\build\\MDMAPI32.DLL");
    }
}

TEST_F(SettingsTest, SaveWritesTheFifteenValuesTextsAtFullWidth)
{
    const char *names[] = {"MailPath",     "Profile",         "LastInbox",        "MailSystem",
                           "ShowUnread",   "HideWhenNoMail",  "NumEnvelopes",     "NumNotifies",
                           "CheckMinutes", "LastPropPage",    "OnlyNotifyCustom", "MediaFile",
                           "Audio",        "DisplayEnvelope", "PlayMediaFile"};
    // Runs parallel to names; 0 marks a number, which must be stored as 4 bytes.
    const DWORD textWidth[] = {260, 129, 30, 0, 0, 0, 0, 0, 0, 0, 0, 260, 0, 0, 0};
    // Empty texts are the case where a save by string length would differ most: an empty Profile
    // must still take 129 bytes.
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty texts" : "filled texts");
        ResetSettingsRegistry();
        AppSettings = DefaultSettings();
        if (!empty) {
            strcpy(AppSettings.MailPath, "C:\\Mail\\mail.exe /inbox");
            strcpy(AppSettings.Profile, "Office Profile");
            strcpy(AppSettings.LastInbox, "1996/07/04 09:05:00");
            strcpy(AppSettings.MediaFile, "C:\\WINDOWS\\MEDIA\\DING.WAV");
        }
        // Not the default, so that the library name derived after the reload differs from the
        // default one.
        AppSettings.MailSystem = 1;
        AppSettings.CheckMinutes = 10000;
        AppSettings.Audio = -1;
        SaveSettings();

        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        for (int i = 0; i < 15; ++i) {
            DWORD type = 0, size = 0;
            ASSERT_EQ(RegQueryValueExA(key, names[i], nullptr, &type, nullptr, &size),
                      ERROR_SUCCESS)
                << names[i];
            EXPECT_EQ(type, textWidth[i] ? DWORD(REG_SZ) : DWORD(REG_DWORD)) << names[i];
            EXPECT_EQ(size, textWidth[i] ? textWidth[i] : 4u) << names[i];
        }
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        // With the fifteen names all found, this also proves that nothing else was written.
        EXPECT_EQ(values, 15u);
        RegCloseKey(key);

        // What was saved comes back unchanged, and no later start is a first run.
        Settings saved = AppSettings;
        // Clears the memory first, so that what is compared below can only have come from the
        // registry.
        AppSettings = DefaultSettings();
        LoadSettings();
        EXPECT_STREQ(AppSettings.MailPath, saved.MailPath);
        EXPECT_STREQ(AppSettings.Profile, saved.Profile);
        EXPECT_STREQ(AppSettings.LastInbox, saved.LastInbox);
        EXPECT_STREQ(AppSettings.MediaFile, saved.MediaFile);
        EXPECT_EQ(AppSettings.MailSystem, 1);
        EXPECT_EQ(AppSettings.CheckMinutes, 10000);
        // MapiDLL was not among the saved values; it is worked out again from MailSystem 1.
        EXPECT_STREQ(AppSettings.MapiDLL, "MAPIVI32.DLL");
    }
}

TEST_F(SettingsTest, SaveNeverWritesMapiDllOrNumNew)
{
    // The library name is a result of loading. If it were saved, the next load would take it as a
    // stored MapiDLL, and a later change of MailSystem would no longer have any effect.
    strcpy(AppSettings.MapiDLL, "OTHER.DLL");
    SaveSettings();
    DWORD type;
    std::string data;
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "MapiDLL", &type, &data));
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", &type, &data));
}

TEST_F(SettingsTest, OversizeAndShortValuesAreNotTaken)
{
    const std::string longPath(299, 'x'); // 300 bytes with its terminator
    WriteSz(HKEY_CURRENT_USER, Key, "MailPath", longPath);
    // Five digits and a terminator, so not the 4 bytes a number needs; the digits are never
    // parsed.
    WriteSz(HKEY_CURRENT_USER, Key, "CheckMinutes", "12345"); // 6 bytes
    LoadSettings();
    EXPECT_STREQ(AppSettings.MailPath, "");
    EXPECT_EQ(AppSettings.CheckMinutes, 1);

    // The field keeps whatever it held before, not only the default.
    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, false));
    ASSERT_TRUE(key);
    // LoadSettings starts from defaults, so it cannot show whether a refused read clears the
    // field. Calling the read function on a filled field can.
    char field[MAILPATH_SIZE] = "C:\\previous.exe";
    EXPECT_FALSE(ReadRegValue(key, "MailPath", field, sizeof field));
    EXPECT_STREQ(field, "C:\\previous.exe");
    LONG minutes = 42;
    EXPECT_FALSE(ReadRegDword(key, "CheckMinutes", &minutes));
    EXPECT_EQ(minutes, 42);
}

// Whatever the stored type, a text is taken when it fits with its terminator, a number when it
// is exactly 4 bytes.
TEST_F(SettingsTest, StoredTypeDoesNotMatterOnlyTheSize)
{
    const struct {
        const char *name;
        DWORD type;
        // Built with explicit lengths below, because a plain literal would end at its first zero
        // byte.
        std::string data;
        bool taken;
        std::string text; // for text fields: what the field then holds
    } cases[] = {
        {"MailPath", REG_DWORD, std::string("DCBA", 4), true, "DCBA"},
        {"MailPath", REG_BINARY, std::string("ab\0cd", 5), true, "ab"},
        {"MailPath", REG_EXPAND_SZ, std::string("%WINDIR%\\mail.exe\0", 18), true,
         "%WINDIR%\\mail.exe"},
        {"MailPath", REG_BINARY, std::string(259, 'p'), true, std::string(259, 'p')},
        // Filling the whole field without a terminator is a longer text cut short: refused.
        {"MailPath", REG_BINARY, std::string(260, 'p'), false, ""},
        {"MailPath", REG_BINARY, std::string(259, 'p') + '\0', true, std::string(259, 'p')},
        {"Profile", REG_SZ, std::string(129, 'q'), false, ""},
        {"LastInbox", REG_MULTI_SZ, std::string("1996/07/04 09:05:00\0x\0\0", 23), true,
         "1996/07/04 09:05:00"},
        {"LastInbox", REG_BINARY, std::string(), true, ""},
        {"CheckMinutes", REG_BINARY, std::string("\x05\x00\x00\x00", 4), true, ""},
        {"CheckMinutes", REG_DWORD_BIG_ENDIAN, std::string("\x05\x00\x00\x00", 4), true, ""},
        {"CheckMinutes", REG_SZ, std::string("12\0", 4), true, ""},
        // Fewer than 4 bytes are refused: a stored "1" would otherwise read as 49.
        {"CheckMinutes", REG_SZ, std::string("7\0", 2), false, ""},
        {"CheckMinutes", REG_BINARY, std::string("\x05\x00", 2), false, ""},
        {"CheckMinutes", REG_BINARY, std::string(), false, ""},
        {"CheckMinutes", REG_QWORD, std::string("\x05\0\0\0\0\0\0\0", 8), false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " size " +
                     std::to_string(c.data.size()));
        // Many cases use the same value name, so each starts from an empty key.
        ResetSettingsRegistry();
        ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKeyPath, c.name, c.type, c.data.data(),
                                  c.data.size()));
        RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, false));
        ASSERT_TRUE(key);
        if (strcmp(c.name, "CheckMinutes") == 0) {
            LONG number = 42;
            EXPECT_EQ(ReadRegDword(key, c.name, &number), c.taken);
            LONG expected = 42;
            // The bytes are copied as they lie: 05 00 00 00 gives 5 even when stored as
            // big-endian, and "12" with two zero bytes gives 0x3231, or 12849, not 12.
            if (c.taken)
                memcpy(&expected, c.data.data(), 4);
            EXPECT_EQ(number, expected);
        } else {
            // The widest field here is 260, so at least 40 guard bytes follow it.
            std::vector<char> field(300, 'g'); // guard bytes beyond the field
            // Any name other than these two gets the width of LastInbox, so a case for another
            // text field needs its own branch here.
            const DWORD width = strcmp(c.name, "MailPath") == 0  ? 260
                                : strcmp(c.name, "Profile") == 0 ? 129
                                                                 : 30;
            strcpy(field.data(), "previous");
            EXPECT_EQ(ReadRegValue(key, c.name, field.data(), width), c.taken);
            // The empty LastInbox value is the telling case: it is taken, so "previous" must give
            // way to an empty text.
            EXPECT_STREQ(field.data(), c.taken ? c.text.c_str() : "previous");
            for (size_t i = width; i < field.size(); ++i)
                ASSERT_EQ(field[i], 'g') << "written past the field at " << i;
        }
    }
}

TEST_F(SettingsTest, WrongTypesInLoadKeepDefaults)
{
    // One digit and its terminator make 2 bytes, too few for a number.
    WriteSz(HKEY_CURRENT_USER, Key, "MailSystem", "1");
    WriteSz(HKEY_CURRENT_USER, Key, "ShowUnread", "0");
    WriteSz(HKEY_CURRENT_USER, Key, "Audio", "0");
    // The first four bytes alone would read as 1; the value is refused for its length, not cut
    // down.
    const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(
        WriteRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumEnvelopes", REG_BINARY, eight, 8));
    // Binary, but exactly 4 bytes, so this one is taken and turns the default of 1 into 0.
    const BYTE four[4] = {0, 0, 0, 0};
    ASSERT_TRUE(
        WriteRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "DisplayEnvelope", REG_BINARY, four, 4));
    LoadSettings();
    EXPECT_EQ(AppSettings.MailSystem, 0);
    EXPECT_EQ(AppSettings.ShowUnread, 1);
    EXPECT_EQ(AppSettings.Audio, -1);
    EXPECT_EQ(AppSettings.NumEnvelopes, 30);
    EXPECT_EQ(AppSettings.DisplayEnvelope, 0);
    // Follows from the refused MailSystem: had its "1" been accepted, this would be MAPIVI32.DLL.
    EXPECT_STREQ(AppSettings.MapiDLL, "MAPI32.DLL");
}

TEST_F(SettingsTest, NegativeAndHugeNumbersLoad)
{
    WriteDword(HKEY_CURRENT_USER, Key, "CheckMinutes", 0xFFFFFFFFu);
    WriteDword(HKEY_CURRENT_USER, Key, "MailSystem", 0x80000000u);
    WriteDword(HKEY_CURRENT_USER, Key, "NumNotifies", 100000);
    LoadSettings();
    // Apart from the cap on NumNotifies these numbers are not limited on loading, so code that
    // uses them has to cope with negative ones.
    EXPECT_EQ(AppSettings.CheckMinutes, -1);
    EXPECT_EQ(AppSettings.MailSystem, LONG(0x80000000u));
    // A MailSystem outside the known numbers falls back to the same library as 0.
    EXPECT_STREQ(AppSettings.MapiDLL, "MAPI32.DLL");
    EXPECT_EQ(AppSettings.NumNotifies, MaxNotifies);

    // The cap works only from above: 0 and -1 stay as stored, and 15 is more than the default but
    // within the limit.
    for (DWORD n : {0u, 0xFFFFFFFFu, 15u}) {
        WriteDword(HKEY_CURRENT_USER, Key, "NumNotifies", n);
        LoadSettings();
        EXPECT_EQ(AppSettings.NumNotifies, static_cast<LONG>(n));
    }
}

TEST_F(SettingsTest, NumNewIsNotRead)
{
    WriteDword(HKEY_CURRENT_USER, Key, "NumNew", 5);
    LoadSettings();
    Settings expected = DefaultSettings();
    // Comparing the whole struct shows that the stored 5 did not end up in any field.
    EXPECT_EQ(memcmp(&AppSettings, &expected, sizeof expected), 0);
}

} // namespace
