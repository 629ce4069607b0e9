// Test access to the fake Simple MAPI libraries: their paths, and their controls while loaded.
#pragma once

#include <windows.h>

#include <string>

#include "fakes/fake_mapi_control.h"

std::string FakeMapiPath();          // exports all twelve names
std::string FakeMapiNoResolvePath(); // lacks MAPIResolveName

// Holds a reference to the fake library, so its store outlives any bind and unbind of the
// notifier, and reaches its controls. Resets the fake on creation.
struct FakeMapi {
    FakeMapi();
    ~FakeMapi();
    FakeMapi(const FakeMapi &) = delete;
    FakeMapi &operator=(const FakeMapi &) = delete;

    void Add(const char *id, const char *author = "Author", const char *subject = "Subject",
             const char *received = "1996/03/28 10:00", ULONG files = 0, bool originator = true)
    {
        AddMessage(id, author, subject, received, files, originator ? TRUE : FALSE);
    }
    std::string Log() const;

    HMODULE module = nullptr;
    FAKEMAPI_RESET *Reset = nullptr;
    FAKEMAPI_ADDMESSAGE *AddMessage = nullptr;
    FAKEMAPI_REMOVEMESSAGE *Remove = nullptr;
    FAKEMAPI_SETRESULT *SetResult = nullptr;
    FAKEMAPI_CALLCOUNT *CallCount = nullptr;
    FAKEMAPI_CALLLOG *CallLog = nullptr;
    FAKEMAPI_OUTSTANDING *Outstanding = nullptr;
    FAKEMAPI_SETLOGGING *SetLogging = nullptr;
};
