/*
 * Formats local time read through a replaceable function pointer; a buffer under 20 bytes or a
 * failed conversion yields an empty string.
 */
#include "platform/clock.h"

static time_t SystemTime() { return time(nullptr); }

time_t (*CurrentTime)() = SystemTime;

void FormatLocalNow(char *text, size_t size)
{
    if (size == 0)
        return;
    text[0] = '\0';
    time_t now = CurrentTime();
    struct tm *local = localtime(&now);
    if (local == nullptr || strftime(text, size, "%Y/%m/%d %H:%M:%S", local) == 0)
        text[0] = '\0';
}
