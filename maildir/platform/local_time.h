// Local times as MAPIReadMail gives them ("YYYY/MM/DD HH:MM"), for both stores. The time zone
// is taken once per walk: asking the system at every read costs more than the rest of a read
// of a kept envelope.
#pragma once

#include <windows.h>

#include <cstdint>

struct MdTimeZone {
    TIME_ZONE_INFORMATION zone = {};
    bool known = false;       // the system told it; otherwise the conversion asks itself
    std::uint32_t number = 0; // counts the changes of zone, so 0 is never current
};

// Takes the local time zone afresh; a changed zone gets a new number.
void NoteTimeZone(MdTimeZone &zone);

// A time in seconds since 1970 (UTC) in the zone's local time into text ("" when it cannot be
// shown).
void FormatLocalTime(const MdTimeZone &zone, std::int64_t unixSeconds, char (&text)[32]);
