// Copying into the notifier's fixed-size text fields.
#pragma once

#include <cstddef>

// Copies at most size - 1 characters of source (null counts as empty) and terminates; a
// field of size 0 is left alone.
void CopyCut(char *field, size_t size, const char *source);
