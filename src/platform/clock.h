// The one clock the notifier reads "now" from, replaceable by tests.
#pragma once

#include <cstddef>
#include <ctime>

extern time_t (*CurrentTime)();

// Formats the current local time with "%Y/%m/%d %H:%M:%S" into text (cut to size, terminated).
void FormatLocalNow(char *text, size_t size);
