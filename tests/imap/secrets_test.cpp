// No copy of a password outlives its use: after logging in with LOGIN (the scripted server) and
// with AUTHENTICATE PLAIN (Dovecot), over plain connections so that only our own buffers can
// hold it, the process's private memory (heap and stacks) holds neither the password, nor its
// quoted form, nor the base64 of the PLAIN message. A program of its own, whose image holds
// none of these texts (and they are looked for only outside images anyway).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap_fixture.h"
#include "platform/password.h"
#include "net/sasl.h"

namespace {

constexpr unsigned char MASK = 0x5A;

// What is looked for, kept masked so that the looking leaves no copy of its own.
std::string Masked(std::string_view text)
{
    std::string out;
    for (char ch : text)
        out += static_cast<char>(ch ^ MASK);
    return out;
}

// The password as a quoted string, masked.
std::string MaskedQuoted(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '"' || ch == '\\')
            out += static_cast<char>('\\' ^ MASK);
        out += static_cast<char>(ch ^ MASK);
    }
    return out;
}

// The password, pa"ss\word, made at run time.
std::string Password()
{
    static const unsigned char masked[] = {'p' ^ MASK, 'a' ^ MASK,  '"' ^ MASK, 's' ^ MASK,
                                           's' ^ MASK, '\\' ^ MASK, 'w' ^ MASK, 'o' ^ MASK,
                                           'r' ^ MASK, 'd' ^ MASK};
    std::string out;
    for (unsigned char ch : masked)
        out += static_cast<char>(ch ^ MASK);
    return out;
}

// Where in the process's private committed memory the masked text lies (none: empty).
std::vector<const void *> FindInMemory(const std::string &masked)
{
    std::vector<const void *> found;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const char *p = static_cast<const char *>(info.lpMinimumApplicationAddress);
    const char *end = static_cast<const char *>(info.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (p < end && VirtualQuery(p, &region, sizeof region) == sizeof region) {
        const char *base = static_cast<const char *>(region.BaseAddress);
        const char *next = base + region.RegionSize;
        DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE &&
            (region.Protect & readable) && !(region.Protect & (PAGE_GUARD | PAGE_NOACCESS))) {
            for (const char *q = base; q + masked.size() <= next; ++q) {
                size_t i = 0;
                while (i < masked.size() && (static_cast<unsigned char>(q[i]) ^ MASK) ==
                                                static_cast<unsigned char>(masked[i]))
                    ++i;
                if (i == masked.size())
                    found.push_back(q);
            }
        }
        p = next;
    }
    return found;
}

TEST(Secrets, NoCopyOfThePasswordOutlivesTheLogin)
{
    std::string password = Password();
    // The forms in which the password goes on the wire.
    SecretText plain;
    ASSERT_TRUE(SaslPlainMessage("quote", password, &plain));
    std::vector<std::string> needles = {Masked(password), MaskedQuoted(password),
                                        Masked(plain.view())};
    plain.Wipe();

    {
        ImapClient client;
        ImapAccount account = TestAccount(ImapSecurity::None, "quote", "");
        account.password = password;
        ASSERT_TRUE(ImapOpen(client, account)) << client.detail; // AUTHENTICATE PLAIN
        ImapLogout(client);
        WipeSecret(account.password);

        ImapAccount scripted = TestAccount(ImapSecurity::None, "alice", "");
        scripted.port = ServerPort("scripted");
        scripted.password = password;
        ASSERT_TRUE(ImapOpen(client, scripted)) << client.detail; // LOGIN, quoted
        ImapLogout(client);
        WipeSecret(scripted.password);
    }
    WipeSecret(password);
    const char *names[] = {"the password", "its quoted form", "the PLAIN message"};
    for (size_t i = 0; i < needles.size(); ++i)
        EXPECT_EQ(FindInMemory(needles[i]).size(), 0u) << names[i];
}

} // namespace
