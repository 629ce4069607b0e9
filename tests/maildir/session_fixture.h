// A logged-on MDMAPI32.DLL over one throwaway Maildir, for the tests of hostile Maildirs and of
// the Simple MAPI contract: sessions ended at the end, the index and the profiles removed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maildir_fixture.h"

class SessionTest : public ::testing::Test {
protected:
    static constexpr const char *PROFILE = "mdhostile-test";
    static constexpr FLAGS UNREAD_LONG = MAPI_UNREAD_ONLY | MAPI_LONG_MSGID;
    static constexpr FLAGS ENVELOPE_PEEK = MAPI_ENVELOPE_ONLY | MAPI_PEEK;

    void SetUp() override;
    void TearDown() override;
    LHANDLE LogOn();
    void LogOff(LHANDLE session);
    // Reads a message (the test frees it); *rc gets the result, else success is expected.
    lpMapiMessage Read(LHANDLE session, const std::string &id, FLAGS flags, ULONG *rc = nullptr);
    // The subject of an envelope read, "" when the read failed.
    std::string SubjectOf(LHANDLE session, const std::string &id, ULONG *rc = nullptr);
    // The Maildir folder as the library names it (the full form of the profile's path).
    std::string Root() const;

    MapiLibrary mapi;
    TempMaildir box;
    std::vector<LHANDLE> sessions;
};

// Paths of any length and names Windows would take for devices, through the wide "\\?\" form.
std::wstring Extended(const std::string &path);
bool WriteVerbatim(const std::string &path, const std::string &data);
bool ExistsVerbatim(const std::string &path);
// Names in a folder through the wide calls (long names included), sorted.
std::vector<std::string> NamesVerbatim(const std::string &folder);
