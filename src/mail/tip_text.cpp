#include "mail/tip_text.h"

#include <windows.h>

#include "mail/inbox.h"
#include "platform/text.h"
#include "settings/settings.h"

char TipText[TIPTEXT_SIZE];

void UpdateTipText()
{
    if (AppSettings.ShowUnread) {
        char unread[16] = "No";
        if (UnreadCount != 0)
            wsprintfA(unread, "%d", static_cast<int>(UnreadCount));
        if (NumNew <= 0)
            wsprintfA(TipText, "No new mail, %s unread", unread);
        else
            wsprintfA(TipText, "%d new, %s unread", static_cast<int>(NumNew), unread);
    } else if (NumNew == 1) {
        CopyCut(TipText, TIPTEXT_SIZE, "You have 1 new message.");
    } else if (NumNew > 1) {
        wsprintfA(TipText, "You have %d new messages.", static_cast<int>(NumNew));
    } else {
        CopyCut(TipText, TIPTEXT_SIZE, "No new mail.");
    }
}
