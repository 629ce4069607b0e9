// Logging on to a joined profile: its list of mailboxes read and checked before any of them is
// opened, then each opened as its own profile would be (its password kept, else asked for).
#include "store/joined/joined_open.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/module.h"
#include "platform/profile.h"
#include "res/mdmapi_ids.h"
#include "store/joined/joined_store.h"

namespace {

constexpr char MAILBOXES_VALUE[] = "Mailboxes";
// Far more than any list of profile names needs.
constexpr DWORD MAILBOXES_LIMIT = 64 * 1024;

bool HasKey(const char *profile)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The names of the REG_MULTI_SZ "Mailboxes", empty lines left out; false when it is of
// another type or too long.
bool ReadMailboxes(const char *profile, std::vector<std::string> *names)
{
    names->clear();
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, MAILBOXES_VALUE, nullptr, &type, nullptr, &size);
    std::vector<char> data;
    if (rc == ERROR_SUCCESS && type == REG_MULTI_SZ && size <= MAILBOXES_LIMIT) {
        data.assign(size + 2, '\0'); // terminated even when the value is not
        rc = RegQueryValueExA(key, MAILBOXES_VALUE, nullptr, &type,
                              reinterpret_cast<BYTE *>(data.data()), &size);
    } else if (rc == ERROR_SUCCESS) {
        rc = ERROR_INVALID_DATA;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return false;
    const char *end = data.data() + size;
    for (const char *line = data.data(); line < end; line += strlen(line) + 1)
        if (*line != '\0')
            names->emplace_back(line);
    return true;
}

// A box with the library's caption: the text of id with the profile and, where it names one,
// the mailbox (registry texts are arguments, never the format).
void Tell(HWND parent, UINT id, const char *profile, const std::string &mailbox)
{
    std::string format = MdText(id);
    char text[1024];
    snprintf(text, sizeof text, format.c_str(), profile, mailbox.c_str());
    MessageBoxA(parent != nullptr && IsWindow(parent) ? parent : nullptr, text,
                MdText(IDS_MD_CAPTION).c_str(), MB_OK | MB_ICONSTOP);
}

// The text that refuses the list (0 when it can be opened), and the name it is about.
UINT CheckMailboxes(const char *profile, const std::vector<std::string> &names, std::string *about)
{
    if (names.empty())
        return IDS_MD_JOINED_EMPTY;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        *about = name;
        // A name a logon could not open (too long, a backslash) is missing like any other.
        char resolved[MD_PROFILE_SIZE];
        if (!ResolveProfileName(name.c_str(), resolved, sizeof resolved) || !HasKey(resolved))
            return IDS_MD_JOINED_MISSING;
        if (_stricmp(name.c_str(), profile) == 0)
            return IDS_MD_JOINED_SELF;
        // Not one joined profile inside another: that is how a loop would start.
        if (IsJoinedProfile(name.c_str()))
            return IDS_MD_JOINED_NESTED;
        for (size_t j = 0; j < i; ++j)
            if (_stricmp(names[j].c_str(), name.c_str()) == 0)
                return IDS_MD_JOINED_TWICE;
    }
    about->clear();
    return 0;
}

} // namespace

bool IsJoinedProfile(const char *profile)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    bool joined =
        RegQueryValueExA(key, MAILBOXES_VALUE, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return joined;
}

ULONG OpenJoinedStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                      OpenPartFn openPart, std::unique_ptr<MdStore> *store)
{
    const bool ui = (flags & (MAPI_LOGON_UI | MAPI_PASSWORD_UI)) != 0;
    std::vector<std::string> names;
    std::string about;
    UINT refused = ReadMailboxes(profile, &names) ? CheckMailboxes(profile, names, &about)
                                                  : IDS_MD_JOINED_EMPTY;
    if (refused != 0) {
        if (ui)
            Tell(parent, refused, profile, about);
        return MAPI_E_LOGON_FAILURE;
    }

    auto joined = std::make_unique<JoinedStore>(profile);
    for (size_t i = 0; i < names.size(); ++i) {
        JoinedPart part;
        part.name = names[i];
        ULONG rc =
            openPart(parent, part.name.c_str(), i == 0 ? password : nullptr, flags, &part.store);
        if (rc != SUCCESS_SUCCESS) {
            for (JoinedPart &opened : joined->parts)
                opened.store->Close();
            return rc;
        }
        joined->parts.push_back(std::move(part));
    }
    *store = std::move(joined);
    return SUCCESS_SUCCESS;
}
