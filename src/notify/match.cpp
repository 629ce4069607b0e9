/*
 * Runs a message's author and subject past the rule slots and acts on those that match.
 * MatchCustomNotifications keeps its CustomNotificationLock for the whole walk, CarryOut included,
 * because each rule is used by reference into the table. A match does not end the walk: later
 * rules still act, and one with NoNotify turns off the caller's notification whatever the others
 * do.
 */
#include "notify/match.h"

#include <cstring>

#include "notify/media.h"
#include "notify/message_window.h"
#include "platform/outward.h"
#include "settings/custom_notifications.h"

namespace {

// _stricmp and _strnicmp in the "C" locale fold A-Z only; every other byte must be identical.
bool Passes(LONG condition, const char *text, const char *pattern)
{
    switch (condition) {
    case Any: return true;
    case Equals: return _stricmp(text, pattern) == 0;
    // An empty pattern compares zero characters and so passes every text, even an empty one, which
    // Contains would refuse.
    case StartsWith: return _strnicmp(text, pattern, strlen(pattern)) == 0;
    case Contains: return ContainsText(text, pattern) >= 0;
    default: return false;
    }
}

bool AuthorPasses(const CustomNotification &rule, const char *author)
{
    return Passes(rule.AuthorCond, author, rule.Author);
}

// Unlike the author's, an unknown subject condition places no demand.
bool SubjectPasses(const CustomNotification &rule, const char *subject)
{
    // StartsWith must keep a value between Equals and Contains, or its rules would pass here
    // without any comparison.
    if (rule.SubjectCond < Equals || rule.SubjectCond > Contains)
        return true;
    return Passes(rule.SubjectCond, subject, rule.Subject);
}

void CarryOut(HWND window, const CustomNotification &rule, const char *author, const char *subject,
              const char *received)
{
    if (rule.Beep)
        OutwardActions.MessageBeep(MB_OK);
    if (rule.MessageFlag)
        ShowMessageWindow(window, author, subject, received, rule.Message);
    if (rule.MediaFlag)
        PlayMedia(window, rule.MediaFile);
}

} // namespace

int ContainsText(const char *text, const char *pattern)
{
    size_t n = strlen(pattern);
    // With "Re: Bill" and "bill" the loop returns 4. Near the end the comparison stops at the
    // text's NUL, so a longer pattern fails there without reading on.
    for (size_t i = 0; text[i] != '\0'; ++i)
        if (_strnicmp(text + i, pattern, n) == 0)
            return static_cast<int>(i);
    return -1;
}

bool MatchCustomNotifications(HWND window, const char *author, const char *subject,
                              const char *received, bool *stillNotify)
{
    CustomNotificationLock table;
    if (!table)
        return false;
    bool matched = false;
    bool notify = true;
    for (int slot = 0; slot < table.Count(); ++slot) {
        const CustomNotification &rule = table.Slots()[slot];
        if (rule.AuthorCond < 0 || !AuthorPasses(rule, author) || !SubjectPasses(rule, subject))
            continue;
        matched = true;
        if (rule.NoNotify)
            notify = false;
        else
            CarryOut(window, rule, author, subject, received);
    }
    *stillNotify = notify;
    return matched;
}
