// What a check tells the room that notifies. The check owns the list and decides which
// messages are new; whoever shows, sounds and plays provides these calls (the front end puts
// its own in at start), so the mail room knows nothing of windows or sounds.
#pragma once

#include <windows.h>

struct InboxEntry;

struct NewMailListener {
    // A check begins.
    void (*CheckStarting)();
    // A New message to notify: first seen by this check, or again for Notify Again. Returns
    // whether a custom notification matched; *stillNotify is set false when the matching one
    // said "do not notify".
    bool (*NotifyMessage)(HWND window, const InboxEntry &entry, bool *stillNotify);
    // Once per check, when messages are left for the default notification.
    void (*NotifyDefault)(HWND window);
};

// Null: the checks notify nobody.
extern const NewMailListener *CheckListener;
