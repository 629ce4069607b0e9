// The remembered IMAP password: protected for the current user in the registry, never there
// in the clear, read back, forgotten.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/password.h"
#include "registry_helpers.h"

namespace {

const char KEY[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\imap-password-test";

TEST(ImapPassword, KeptProtected)
{
    DeleteRegTree(HKEY_CURRENT_USER, KEY);
    std::string password = "pa\"ss\\w\xf6rd with spaces";
    ASSERT_TRUE(StoreImapPassword(KEY, password));
    DWORD type = 0;
    std::string raw;
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, KEY, "ImapPassword", &type, &raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(raw.find("pa\"ss"), std::string::npos);
    EXPECT_EQ(raw.find("spaces"), std::string::npos);

    std::string back;
    ASSERT_TRUE(LoadImapPassword(KEY, &back));
    EXPECT_EQ(back, password);

    // Damaged, of another type, or gone: no password, and nothing made up.
    std::string damaged = raw;
    damaged[damaged.size() / 2] ^= 0x55;
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, KEY, "ImapPassword", REG_BINARY, damaged.data(),
                              static_cast<DWORD>(damaged.size())));
    EXPECT_FALSE(LoadImapPassword(KEY, &back));
    EXPECT_EQ(back, "");
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, KEY, "ImapPassword", REG_SZ, "secret", 7));
    EXPECT_FALSE(LoadImapPassword(KEY, &back));
    ForgetImapPassword(KEY);
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, KEY, "ImapPassword", &type, &raw));
    EXPECT_FALSE(LoadImapPassword(KEY, &back));
    DeleteRegTree(HKEY_CURRENT_USER, KEY);
}

TEST(ImapPassword, WipedAfterUse)
{
    std::string secret = "secret";
    WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
}

} // namespace
