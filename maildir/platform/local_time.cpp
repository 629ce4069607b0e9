/*
 * Keeps a numbered snapshot of the system's time zone and formats UTC times with it. NoteTimeZone
 * changes the number only when the zone differs, so text made under an equal number still holds.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <cstring>

void NoteTimeZone(MdTimeZone &z)
{
    TIME_ZONE_INFORMATION zone = {};
    bool known = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    if (z.number != 0 && known == z.known && memcmp(&zone, &z.zone, sizeof zone) == 0)
        return;
    z.zone = zone;
    z.known = known;
    // When the counter wraps, 0 is skipped, since it marks a zone not yet taken.
    if (++z.number == 0)
        z.number = 1;
}

void FormatLocalTime(const MdTimeZone &z, std::int64_t unixSeconds, char (&text)[32])
{
    text[0] = '\0';
    // Moves the epoch from 1970 to FILETIME's 1601 in 100 ns ticks. Times before 1970 come out
    // right through unsigned wraparound.
    ULONGLONG ticks = static_cast<ULONGLONG>(unixSeconds) * 10000000ULL + 116444736000000000ULL;
    FILETIME fileTime{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, local;
    TIME_ZONE_INFORMATION zone = z.zone;
    if (!FileTimeToSystemTime(&fileTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(z.known ? &zone : nullptr, &utc, &local))
        return;
    // put writes exactly four year digits, so 10000 would show as 0000.
    if (local.wYear > 9999) {
        snprintf(text, sizeof text, "%u/%02u/%02u %02u:%02u", local.wYear, local.wMonth, local.wDay,
                 local.wHour, local.wMinute);
        return;
    }
    // By hand: the C library's formatting costs more than the rest of a cached read.
    char *out = text;
    // Fills the digits from the right: 7 in two digits before '/' gives "07/".
    auto put = [&out](unsigned value, int digits, char after) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = static_cast<char>('0' + value % 10);
        out += digits;
        *out++ = after;
    };
    put(local.wYear, 4, '/');
    put(local.wMonth, 2, '/');
    put(local.wDay, 2, ' ');
    put(local.wHour, 2, ':');
    put(local.wMinute, 2, '\0');
}
