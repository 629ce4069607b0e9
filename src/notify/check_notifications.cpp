#include "notify/check_notifications.h"

#include "mail/inbox.h"
#include "notify/envelope_window.h"
#include "notify/match.h"
#include "notify/media.h"
#include "notify/message_window.h"
#include "platform/outward.h"
#include "settings/settings.h"

namespace {

// Every check cascades its message windows afresh from a quarter of the screen.
void CheckStarting()
{
    NextMessageWindowPos = {GetSystemMetrics(SM_CXSCREEN) / 4, GetSystemMetrics(SM_CYSCREEN) / 4};
}

bool NotifyMessage(HWND window, const InboxEntry &entry, bool *stillNotify)
{
    return MatchCustomNotifications(window, entry.Author, entry.Subject, entry.Received,
                                    stillNotify);
}

void NotifyDefault(HWND window)
{
    if (AppSettings.Audio != 0)
        OutwardActions.MessageBeep(0);
    if (AppSettings.PlayMediaFile != 0)
        PlayMedia(window, AppSettings.MediaFile);
    if (AppSettings.DisplayEnvelope != 0)
        ShowEnvelopeWindow(window);
}

} // namespace

const NewMailListener NotificationListener = {CheckStarting, NotifyMessage, NotifyDefault};
