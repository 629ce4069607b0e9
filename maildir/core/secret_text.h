// A text that holds a password, or something made from one (a login command, its base64):
// wiped when it ends, is replaced or grows, so no copy is left behind in freed memory.
// Without Win32, for the native builds too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class SecretText {
public:
    SecretText() = default;
    SecretText(std::string_view text) { Append(text); }
    SecretText(const char *text) { Append(text); }
    SecretText(const SecretText &other) { Append(other.view()); }
    SecretText(SecretText &&other) noexcept;
    SecretText &operator=(const SecretText &other);
    SecretText &operator=(SecretText &&other) noexcept;
    SecretText &operator=(std::string_view text);
    SecretText &operator=(const char *text) { return *this = std::string_view(text); }
    ~SecretText() { Wipe(); }

    void Append(std::string_view text);
    void Append(char ch) { Append(std::string_view(&ch, 1)); }
    // Wipes the text and empties it.
    void Wipe();
    void Reserve(size_t size);

    std::string_view view() const { return std::string_view(data_.get(), size_); }
    operator std::string_view() const { return view(); }
    const char *data() const { return data_ ? data_.get() : ""; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return data_[i]; }
    bool operator==(std::string_view text) const { return view() == text; }
    bool operator!=(std::string_view text) const { return view() != text; }

private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Zeroes size bytes at data in a way the compiler keeps.
void WipeBytes(void *data, size_t size);
