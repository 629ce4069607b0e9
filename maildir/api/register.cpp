// Self-registration as a mail client, so that the system's MAPI32.DLL forwards to us:
// HKLM\Software\Clients\Mail\Maildir MAPI with the path of this library, and the default
// client (default value of HKLM\Software\Clients\Mail) only when none is set. What
// registration created is noted in our key, so unregistration takes away exactly that and
// nothing of others.
//
// Each build names itself in a value of its own: the 32-bit build in "DLLPath", which the
// 32-bit MAPI32.DLL reads in the registry's 32-bit view; the 64-bit build in "DLLPathEx" of the
// 64-bit view, where the 64-bit MAPI32.DLL looks first. The 64-bit build also fills "DLLPath"
// of its view while nobody holds it, for 64-bit MAPI32.DLLs that read only that (Wine's); the
// 32-bit build takes it over. Windows keeps the two views apart or shares this key, depending
// on its version: either way each build removes only its own values, and the key with the
// default goes only when neither build is left in it.
//
// Wine names its own stand-in (winemapi.dll, which hands mail to the host's mail program) as
// the default of every prefix; it is no mail client of the user's, so it counts as none set.
// We remember it and put it back when we are unregistered.
#include <windows.h>
#include <olectl.h>

#include <cstring>
#include <string>

#include "core/copy_cut.h"
#include "platform/module.h"
#include "platform/registry_text.h"

namespace {

const char CLIENTS_KEY[] = "Software\\Clients";
const char MAIL_KEY[] = "Software\\Clients\\Mail";
const char CLIENT_NAME[] = "Maildir MAPI";
const char CLIENT_KEY[] = "Software\\Clients\\Mail\\Maildir MAPI";
const char DLL_PATH[] = "DLLPath";
const char DLL_PATH_EX[] = "DLLPathEx";

#ifdef _WIN64
// Named, although a 64-bit process sees this view by itself.
constexpr REGSAM VIEW = KEY_WOW64_64KEY;
const char OWN_VALUE[] = "DLLPathEx";
#else
// A 32-bit process sees the 32-bit view by itself, also on Windows that knows no view flags.
constexpr REGSAM VIEW = 0;
const char OWN_VALUE[] = "DLLPath";
#endif

// Notes in our key of what registration did.
const char MADE_DEFAULT[] = "RegisteredAsDefault";
const char MADE_MAIL_KEY[] = "RegisteredMailKey";
const char MADE_CLIENTS_KEY[] = "RegisteredClientsKey";
const char REPLACED_DEFAULT[] = "ReplacedDefault";
const char WINE_STAND_IN[] = "winemapi.dll";

class RegKey {
public:
    RegKey() = default;
    ~RegKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;
    HKEY *Out() { return &key_; }
    operator HKEY() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Creates the key; *created tells whether it was not there before.
LONG CreateKey(const char *path, RegKey &key, bool *created)
{
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE | VIEW,
                              nullptr, key.Out(), &disposition);
    *created = rc == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return rc;
}

LONG SetText(HKEY key, const char *name, const char *text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                          static_cast<DWORD>(strlen(text) + 1));
}

DWORD ReadFlag(HKEY key, const char *name)
{
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return 0;
    return value;
}

void SetFlag(HKEY key, const char *name)
{
    DWORD one = 1;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
}

// The default value of the key as text; "" when missing, empty or not text.
void DefaultText(HKEY key, char *out, DWORD size)
{
    std::string text;
    ReadRegistryText(key, nullptr, MdRegText::AsStored, size - 1, &text);
    CopyCut(out, size, text.c_str());
}

// The default client is Wine's stand-in: its DLLPath names winemapi.dll.
bool IsWineStandIn(const char *client)
{
    if (client[0] == '\0' || strchr(client, '\\') != nullptr)
        return false;
    std::string path = std::string(MAIL_KEY) + "\\" + client;
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | VIEW, key.Out()) !=
        ERROR_SUCCESS)
        return false;
    std::string dll;
    if (!ReadRegistryText(key, DLL_PATH, MdRegText::AsStored, MAX_PATH - 1, &dll))
        return false;
    const char *name = strrchr(dll.c_str(), '\\');
    name = name != nullptr ? name + 1 : dll.c_str();
    return lstrcmpiA(name, WINE_STAND_IN) == 0;
}

bool IsEmptyKey(const char *path)
{
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | VIEW, key.Out()) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

bool HasValue(HKEY key, const char *name)
{
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

#ifdef _WIN64
// The value names this very file.
bool NamesFile(HKEY key, const char *name, const char *path)
{
    std::string text;
    return ReadRegistryText(key, name, MdRegText::AsStored, MAX_PATH - 1, &text) &&
           lstrcmpiA(text.c_str(), path) == 0;
}
#endif

bool OwnPath(char (&path)[MAX_PATH])
{
    DWORD length = GetModuleFileNameA(MdInstance(), path, sizeof path);
    return length != 0 && length < sizeof path;
}

HRESULT FromRegError(LONG rc)
{
    return rc == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : SELFREG_E_CLASS;
}

} // namespace

extern "C" HRESULT WINAPI DllRegisterServer()
{
    char path[MAX_PATH] = "";
    if (!OwnPath(path))
        return SELFREG_E_CLASS;

    RegKey clients, mail, client;
    bool newClients = false, newMail = false, newClient = false;
    LONG rc = CreateKey(CLIENTS_KEY, clients, &newClients);
    if (rc == ERROR_SUCCESS)
        rc = CreateKey(MAIL_KEY, mail, &newMail);
    if (rc == ERROR_SUCCESS)
        rc = CreateKey(CLIENT_KEY, client, &newClient);
    if (rc != ERROR_SUCCESS)
        return FromRegError(rc);
    // Registering again keeps the notes of the first registration.
    if (newClients)
        SetFlag(client, MADE_CLIENTS_KEY);
    if (newMail)
        SetFlag(client, MADE_MAIL_KEY);
    rc = SetText(client, nullptr, CLIENT_NAME);
    if (rc == ERROR_SUCCESS)
        rc = SetText(client, OWN_VALUE, path);
#ifdef _WIN64
    if (rc == ERROR_SUCCESS && (!HasValue(client, DLL_PATH) || NamesFile(client, DLL_PATH, path)))
        rc = SetText(client, DLL_PATH, path);
#endif
    if (rc != ERROR_SUCCESS)
        return FromRegError(rc);

    char current[256];
    DefaultText(mail, current, sizeof current);
    bool standIn = IsWineStandIn(current);
    if (current[0] == '\0' || standIn) {
        if (standIn)
            SetText(client, REPLACED_DEFAULT, current);
        rc = SetText(mail, nullptr, CLIENT_NAME);
        if (rc != ERROR_SUCCESS)
            return FromRegError(rc);
        SetFlag(client, MADE_DEFAULT);
    }
    return S_OK;
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    DWORD madeDefault = 0, madeMail = 0, madeClients = 0;
    char replaced[256] = "";
    {
        RegKey client;
        LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, CLIENT_KEY, 0, KEY_READ | KEY_WRITE | VIEW,
                                client.Out());
        if (rc == ERROR_FILE_NOT_FOUND)
            return S_OK; // not registered: nothing to undo
        if (rc != ERROR_SUCCESS)
            return FromRegError(rc);
        rc = RegDeleteValueA(client, OWN_VALUE);
#ifdef _WIN64
        char path[MAX_PATH] = "";
        if ((rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) && OwnPath(path) &&
            NamesFile(client, DLL_PATH, path))
            rc = RegDeleteValueA(client, DLL_PATH);
#endif
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return FromRegError(rc);
        // The other build is still registered in this key: the key, its notes and the default
        // stay for it.
        if (HasValue(client, DLL_PATH) || HasValue(client, DLL_PATH_EX))
            return S_OK;
        madeDefault = ReadFlag(client, MADE_DEFAULT);
        madeMail = ReadFlag(client, MADE_MAIL_KEY);
        madeClients = ReadFlag(client, MADE_CLIENTS_KEY);
        std::string text;
        ReadRegistryText(client, REPLACED_DEFAULT, MdRegText::Plain, sizeof replaced - 1, &text);
        CopyCut(replaced, sizeof replaced, text.c_str());
    }
    if (madeDefault) {
        RegKey mail;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MAIL_KEY, 0, KEY_READ | KEY_WRITE | VIEW,
                          mail.Out()) == ERROR_SUCCESS) {
            char current[256];
            DefaultText(mail, current, sizeof current);
            // Someone else may have become the default since; that stays.
            if (strcmp(current, CLIENT_NAME) == 0) {
                if (replaced[0] != '\0')
                    SetText(mail, nullptr, replaced);
                else
                    RegDeleteValueA(mail, nullptr);
            }
        }
    }
    LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, CLIENT_KEY);
    if (rc != ERROR_SUCCESS)
        return FromRegError(rc);
    if (madeMail && IsEmptyKey(MAIL_KEY))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, MAIL_KEY);
    if (madeClients && IsEmptyKey(CLIENTS_KEY))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, CLIENTS_KEY);
    return S_OK;
}
