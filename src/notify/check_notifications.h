// The notifications of a check: the custom notifications of each new message, and the default
// notification (beep, media file, envelope window) as the settings say.
#pragma once

#include "mail/new_mail_listener.h"

extern const NewMailListener NotificationListener;
