// One user's session with the real Quillbell.exe over Maildir MAPI: a Maildir of their own
// (the one the loopback mail server of the tests delivers into), their settings and profile in
// the registry, and the running notifier as a process with its hidden main window.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "process_helpers.h"

extern const char SESSION_SETTINGS[]; // Quillbell's key under HKEY_CURRENT_USER
extern const char SESSION_PROFILE[];  // the Maildir MAPI profile the session logs on with

class Session : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts Quillbell.exe and waits for its main window; false when it does not come.
    bool Start();
    // Exit from the menu; the exit code, or STILL_ACTIVE when it did not end.
    DWORD Exit();

    // A message delivered as a mail server does; `place` is "new" or "cur" with its info.
    void Deliver(const std::string &name, const std::string &place, const std::string &from,
                 const std::string &subject, const std::string &extraHeaders = "");
    void Command(UINT id) const { PostMessageA(window, WM_COMMAND, id, 0); }
    // What the shell posts for a click on the icon.
    void ClickIcon() const;

    LONG StoredNumber(const char *name) const;
    std::string StoredText(const char *name) const;
    void StoreText(const char *name, const std::string &text) const;
    void StoreNumber(const char *name, DWORD number) const;
    // Waits until the value "NumNew" holds expected; false on timeout.
    bool NumNewBecomes(LONG expected, DWORD timeoutMs = 20000) const;

    std::string maildir;  // Windows path
    std::string smtpPort; // the loopback server's port
    ChildProcess quillbell;
    HWND window = nullptr; // Quillbell's main window
};

// Empties a Maildir's folders (new, cur, tmp and the Maildir++ folders) but keeps the three.
void EmptyMaildir(const std::string &maildir);
