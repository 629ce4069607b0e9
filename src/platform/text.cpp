/*
 * Measures no further than the field can hold, then copies and terminates the text.
 */
#include "platform/text.h"

#include <cstring>

void CopyCut(char *field, size_t size, const char *source)
{
    if (size == 0)
        return;
    size_t n = source != nullptr ? strnlen(source, size - 1) : 0;
    if (n > 0)
        memcpy(field, source, n);
    field[n] = '\0';
}
