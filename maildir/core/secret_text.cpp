/*
 * Keeps text in a heap buffer that is zeroed before it is given up. Growth, assignment and moves
 * all end in a wipe of the old buffer, over its whole capacity and not just the used size, since a
 * longer text may have been there before. Append and assignment accept a view into the object's
 * own buffer.
 */
#include "secret_text.h"

#include <algorithm>
#include <cstring>

void WipeBytes(void *data, size_t size)
{
    // Writes through a volatile pointer count as side effects, so they stay even when the buffer
    // is freed next.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size-- > 0)
        *p++ = 0;
}

SecretText::SecretText(SecretText &&other) noexcept
    : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_)
{
    other.size_ = other.capacity_ = 0;
}

SecretText &SecretText::operator=(const SecretText &other)
{
    if (this != &other)
        *this = other.view();
    return *this;
}

SecretText &SecretText::operator=(SecretText &&other) noexcept
{
    // Moving onto itself would otherwise wipe the text it should keep.
    if (this != &other) {
        Wipe();
        data_ = std::move(other.data_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

SecretText &SecretText::operator=(std::string_view text)
{
    // text may lie inside this one.
    SecretText copy;
    copy.Append(text);
    return *this = std::move(copy);
}

void SecretText::Reserve(size_t size)
{
    if (size <= capacity_)
        return;
    std::unique_ptr<char[]> bigger(new char[size]);
    if (size_ > 0)
        memcpy(bigger.get(), data_.get(), size_);
    if (data_)
        WipeBytes(data_.get(), capacity_);
    data_ = std::move(bigger);
    capacity_ = size;
}

void SecretText::Append(std::string_view text)
{
    if (text.empty())
        return;
    if (size_ + text.size() > capacity_) {
        // text may lie inside this one: copied before the old buffer is wiped.
        SecretText grown;
        // Doubling keeps repeated appends cheap: a full buffer of 16 that needs 17 grows to 48.
        grown.Reserve(std::max(size_ + text.size(), capacity_ * 2 + 16));
        memcpy(grown.data_.get(), data(), size_);
        memcpy(grown.data_.get() + size_, text.data(), text.size());
        grown.size_ = size_ + text.size();
        *this = std::move(grown);
        return;
    }
    memmove(data_.get() + size_, text.data(), text.size());
    size_ += text.size();
}

void SecretText::Wipe()
{
    if (data_)
        WipeBytes(data_.get(), capacity_);
    // The buffer and its capacity stay for the next Append.
    size_ = 0;
}
