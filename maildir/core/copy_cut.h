// Copying a text into a fixed-size field: always cut to fit and terminated, never overflowed.
#pragma once

#include <cstddef>
#include <cstring>

// text (null: "") into out of size bytes, cut to size - 1 characters; nothing for size 0.
inline void CopyCut(char *out, std::size_t size, const char *text)
{
    if (size == 0)
        return;
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length >= size)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}
