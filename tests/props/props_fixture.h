// The property sheet over a hidden owner window, the fake mail library bound with a session,
// every box and outward action recorded, and scripts that drive the sheet from inside it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>

#include "dialog_script.h"
#include "fake_library.h"
#include "mail/mapi_binding.h"
#include "msgbox_recorder.h"
#include "outward_recorder.h"
#include "platform/process_state.h"
#include "props/property_sheet.h"
#include "registry_helpers.h"
#include "res/resource.h"
#include "settings/custom_notifications.h"
#include "settings/settings.h"

// Puts the process into a known state for a property sheet test: settings at their defaults, the
// fake mail library bound and logged on, and no rules left in the registry. A test may store rules
// first, then RunSheet shows the sheet and its script drives it from inside, and the stored values
// are read back from the registry. Settings, binding and session are shared by the whole process,
// so SetUp rebuilds them and TearDown takes them down.
inline std::string ThisProgram()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

class PropsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
        AppSettings = DefaultSettings();
        AppSettings.Audio = 1;
        lstrcpynA(AppSettings.MapiDLL, FakeMapiPath().c_str(), MAPIDLL_SIZE);
        InstanceHandle = GetModuleHandleA(nullptr);
        owner = CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
        MapiSession = 0;
        UnbindMapi();
        ASSERT_EQ(BIND_OK, BindMapi());
        ASSERT_TRUE(LogOnMapi(owner));
        fake.Reset();
        LoadCustomNotifications();
        recorder.iconPresent = true;
    }

    void TearDown() override
    {
        // A test may have ended the session itself. The logoff comes first because it still needs
        // the bound library and the owner window.
        if (MapiSession != 0)
            LogOffMapi(owner);
        UnbindMapi();
        FreeCustomNotifications();
        DestroyWindow(owner);
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    }

    // Runs the sheet; the script drives it and must close it.
    void RunSheet(std::function<void(HWND)> drive)
    {
        // Without this flag a sheet that never came up would skip the checks inside the script and
        // pass unnoticed.
        bool driven = false;
        script.On("Quillbell Properties", [&](HWND sheet) {
            driven = true;
            drive(sheet);
        });
        ShowPropertiesSheet(owner);
        EXPECT_TRUE(driven) << "the sheet came up and was driven";
    }

    // A rule stored in the registry (and so in the table at the next load).
    static void StoreRule(int slot, LONG authorCond, const char *author, LONG subjectCond,
                          const char *subject, LONG beep = 1, LONG message = 0, LONG media = 0,
                          LONG noNotify = 0)
    {
        // Loading first keeps the rules of earlier calls, since the whole table is saved again
        // below.
        LoadCustomNotifications();
        {
            CustomNotificationLock table;
            // A failed ASSERT leaves only StoreRule; the calling test goes on.
            ASSERT_TRUE(table);
            ASSERT_LT(slot, table.Count());
            CustomNotification &r = table.Slots()[slot];
            memset(&r, 0, sizeof r);
            r.AuthorCond = authorCond;
            lstrcpynA(r.Author, author, sizeof r.Author);
            r.SubjectCond = subjectCond;
            lstrcpynA(r.Subject, subject, sizeof r.Subject);
            r.Beep = beep;
            r.MessageFlag = message;
            r.MediaFlag = media;
            r.NoNotify = noNotify;
        }
        SaveCustomNotifications();
    }

    // Slots count from 0 and keys from 1: slot 0 is stored under "Custom Notifications\1".
    static std::string RuleKey(int slot)
    {
        return std::string(SettingsKeyPath) + "\\Custom Notifications\\" + std::to_string(slot + 1);
    }

    static LONG StoredNumber(const char *name, const std::string &path = SettingsKeyPath)
    {
        return ReadDwordValue(HKEY_CURRENT_USER, path.c_str(), name, -12345);
    }
    static std::string StoredText(const char *name, const std::string &path = SettingsKeyPath)
    {
        DWORD type = 0;
        std::string data;
        if (!ReadRawValue(HKEY_CURRENT_USER, path.c_str(), name, &type, &data))
            return "<none>";
        // Going through c_str() cuts the data at its first null, so a stored terminator does not
        // spoil comparisons.
        return data.c_str();
    }

    HWND owner = nullptr;
    FakeMapi fake;
    OutwardRecorder recorder;
    MessageBoxRecorder boxes;
    // Must stay declared after boxes, which it is built from.
    DialogScript script{boxes};
};
