// The notifier's state reset around each test, a scripted mail store bound and logged on, the
// outward actions recorded, and an owner window that records what is posted to it, as the main
// window would receive it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fake_library.h"
#include "outward_recorder.h"
#include "settings/custom_notifications.h"

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const PostedMessage &o) const
    {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// A rule that matches every message and does nothing; tests switch on what they need.
CustomNotification AnyRule();
// Replaces the rule table with these slots, as a load of that many would leave it.
void SetRules(const std::vector<CustomNotification> &rules);

// The top-level windows of this thread with this caption, in creation order.
std::vector<HWND> WindowsCaptioned(const char *caption);
// A list-view cell through LVM_GETITEMTEXTA, as a reader of the screen gets it.
std::string CellText(HWND list, int row, int column);
int RowCount(HWND list);
int SelectedRow(HWND list);
int RowImage(HWND list, int row);
void SelectRow(HWND list, int row);
// The text of a dialog's control.
std::string ControlText(HWND dialog, int id);
// A control's place in the dialog's client area, in dialog units, as the template gives it.
struct DialogUnits {
    int x, y, width, height;
    bool operator==(const DialogUnits &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
// True when the control sits exactly where these dialog units put it.
testing::AssertionResult PlacedAt(HWND dialog, int id, DialogUnits units);
// The ids of the controls in tab order, from the first that takes the focus.
std::vector<int> TabOrder(HWND dialog);

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Check(bool notifyAgain = false);
    // An unread message in the store, in walk order.
    void Deliver(const char *id, const char *author, const char *subject,
                 const char *received = "1996/03/28 10:00", ULONG files = 0)
    {
        fake.Add(id, author, subject, received, files);
    }
    LONG StateOf(const char *id);
    HWND Envelope() const;
    HWND List() const;
    // Dispatches what was posted to the owner and returns it.
    std::vector<PostedMessage> TakePosted();

    FakeMapi fake;
    OutwardRecorder outward;
    HWND owner = nullptr;
};
