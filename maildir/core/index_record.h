// The little-endian records of the library's index files (a Maildir's, an IMAP account's): how
// words and texts are written, and a reader that checks every read against what is left, since
// any user can edit the files. Plain C++ with no Win32 in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline void PutWord(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutLong(std::string &out, std::uint64_t value)
{
    PutWord(out, static_cast<std::uint32_t>(value));
    PutWord(out, static_cast<std::uint32_t>(value >> 32));
}

// A 32-bit length and the bytes, cut to maxText.
inline void PutText(std::string &out, std::string_view text, std::uint32_t maxText)
{
    std::size_t size = text.size() < maxText ? text.size() : maxText;
    PutWord(out, static_cast<std::uint32_t>(size));
    out.append(text.data(), size);
}

// The checksum of an index file's payload (FNV-1a).
inline std::uint32_t IndexChecksum(const char *data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 16777619u;
    }
    return hash;
}

// Once a read fails, ok stays false and every further read gives 0 or "".
struct RecordReader {
    const char *data;
    std::size_t left;
    std::uint32_t maxText; // a longer text is not one of ours: the file is damaged
    bool ok = true;

    std::uint32_t Word()
    {
        if (left < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
        data += 4;
        left -= 4;
        return value;
    }
    std::uint64_t Long()
    {
        std::uint64_t low = Word();
        return low | (static_cast<std::uint64_t>(Word()) << 32);
    }
    std::string Text() { return std::string(View()); }
    // The next text where it lies in the data.
    std::string_view View()
    {
        std::uint32_t size = Word();
        if (!ok || size > maxText || size > left) {
            ok = false;
            return std::string_view();
        }
        std::string_view text(data, size);
        data += size;
        left -= size;
        return text;
    }
};
