#include "mail/mapi_binding.h"

#include <string>
#include <type_traits>

#include "platform/process_state.h"
#include "res/resource.h"
#include "settings/settings.h"

MapiEntryPointTable MapiEntryPoints;
HMODULE MapiLibrary = nullptr;
LHANDLE MapiSession = 0;
bool MapiLogonDeferred = false;

namespace {

const char NoMailSystemText[] =
    "No mail system is connected, so Quillbell cannot send mail.\n"
    "Check the mail system in Quillbell's Properties, or restart Quillbell.";

constexpr char MapiErrorCaption[] = "Quillbell MAPI Error";
constexpr int MAPI_ERROR_TEXT_SIZE = 120;

// FARPROC to the real prototype; the detour through void(*)() keeps -Wcast-function-type quiet.
template <typename Function>
Function *As(FARPROC address)
{
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(address));
}

void ShowMapiCodeBox(UINT boxStyle, ULONG code)
{
    char text[MAPI_ERROR_TEXT_SIZE];
    wsprintfA(text, "MAPI error code %lu", code);
    MessageBoxA(nullptr, text, MapiErrorCaption, boxStyle);
}

} // namespace

bool MapiBound()
{
    const MapiEntryPointTable &e = MapiEntryPoints;
    return MapiLibrary != nullptr && e.MAPILogon && e.MAPILogoff && e.MAPISendMail &&
           e.MAPISendDocuments && e.MAPIFindNext && e.MAPIReadMail && e.MAPISaveMail &&
           e.MAPIDeleteMail && e.MAPIFreeBuffer && e.MAPIAddress && e.MAPIDetails &&
           e.MAPIResolveName;
}

int BindMapi()
{
    // A rebinding never leaves the old library loaded, nor its session open.
    if (MapiSession != 0)
        LogOffMapi(nullptr);
    UnbindMapi();
    MapiLibrary = LoadLibraryA(AppSettings.MapiDLL);
    if (MapiLibrary == nullptr)
        return BIND_NO_LIBRARY;

    MapiEntryPointTable e{};
    auto resolve = [](auto *&slot, const char *name) {
        slot = As<std::remove_reference_t<decltype(*slot)>>(GetProcAddress(MapiLibrary, name));
        return slot != nullptr;
    };
    // A partial binding is no binding: the names after a missing one are not looked up.
    bool all =
        resolve(e.MAPILogon, "MAPILogon") && resolve(e.MAPILogoff, "MAPILogoff") &&
        resolve(e.MAPISendMail, "MAPISendMail") &&
        resolve(e.MAPISendDocuments, "MAPISendDocuments") &&
        resolve(e.MAPIFindNext, "MAPIFindNext") && resolve(e.MAPIReadMail, "MAPIReadMail") &&
        resolve(e.MAPISaveMail, "MAPISaveMail") && resolve(e.MAPIDeleteMail, "MAPIDeleteMail") &&
        resolve(e.MAPIFreeBuffer, "MAPIFreeBuffer") && resolve(e.MAPIAddress, "MAPIAddress") &&
        resolve(e.MAPIDetails, "MAPIDetails") && resolve(e.MAPIResolveName, "MAPIResolveName");
    if (!all) {
        FreeLibrary(MapiLibrary);
        MapiLibrary = nullptr;
        return BIND_MISSING_ENTRY;
    }
    MapiEntryPoints = e;
    return BIND_OK;
}

int UnbindMapi()
{
    MapiEntryPoints = MapiEntryPointTable{};
    if (MapiLibrary != nullptr) {
        FreeLibrary(MapiLibrary);
        MapiLibrary = nullptr;
    }
    return 0;
}

namespace {

// 0 for a session, or the logon's result.
ULONG OpenSession(HWND parent)
{
    // A session already open is closed first: the handle kept is the only one the mail
    // system gave us, and a new one would otherwise leave it open for good.
    if (MapiSession != 0)
        LogOffMapi(parent);
    if (!MapiBound())
        return MAPI_E_FAILURE;
    LHANDLE session = 0;
    ULONG result =
        MapiEntryPoints.MAPILogon(reinterpret_cast<ULONG_PTR>(parent), AppSettings.Profile, nullptr,
                                  MAPI_LOGON_UI | MAPI_NEW_SESSION, 0, &session);
    if (result == SUCCESS_SUCCESS)
        MapiSession = session;
    return result;
}

} // namespace

bool LogOnMapiWhenReachable(HWND parent)
{
    bool bound = MapiBound();
    ULONG result = OpenSession(parent);
    MapiLogonDeferred = bound && result == MAPI_E_NETWORK_FAILURE;
    if (result == SUCCESS_SUCCESS || MapiLogonDeferred || !bound)
        return result == SUCCESS_SUCCESS;
    if (result != MAPI_USER_ABORT)
        ShowMapiError(MB_ICONSTOP, result);
    return false;
}

bool LogOnMapi(HWND parent)
{
    if (!MapiBound()) {
        if (MapiSession != 0)
            LogOffMapi(parent);
        return false;
    }
    MapiLogonDeferred = false;
    ULONG result = OpenSession(parent);
    if (result == SUCCESS_SUCCESS)
        return true;
    if (result != MAPI_USER_ABORT)
        ShowMapiError(MB_ICONSTOP, result);
    return false;
}

bool LogOffMapi(HWND parent)
{
    if (MapiSession != 0 && MapiBound())
        MapiEntryPoints.MAPILogoff(MapiSession, reinterpret_cast<ULONG_PTR>(parent), 0, 0);
    MapiSession = 0;
    return true;
}

void ShowMapiError(UINT boxStyle, ULONG code)
{
    char text[MAPI_ERROR_TEXT_SIZE] = "";
    // Codes without a text of their own (0, 7, anything past 26) still name the number; the
    // strings after 26 are other texts, not error texts.
    if (code < IDS_MAPI_FIRST || code > IDS_MAPI_LAST ||
        LoadStringA(InstanceHandle, static_cast<UINT>(code), text, MAPI_ERROR_TEXT_SIZE) <= 0) {
        ShowMapiCodeBox(boxStyle, code);
        return;
    }
    MessageBoxA(nullptr, text, MapiErrorCaption, boxStyle);
}

bool SendMailDialog(const char *subject, const char *noteText)
{
    if (!MapiBound()) {
        MessageBoxA(nullptr, NoMailSystemText, "Quillbell", MB_ICONEXCLAMATION);
        return true;
    }
    // Bound but not logged on (say, a first run whose logon was cancelled): log on now, with
    // the mail system's dialog. A failed logon has told its own error; a cancelled one is the
    // user's choice.
    if (MapiSession == 0 && !LogOnMapi(nullptr))
        return true;
    // Simple MAPI takes non-const texts; it only reads them.
    std::string subjectText = subject != nullptr ? subject : "";
    std::string note = noteText != nullptr ? noteText : "";
    MapiMessage message = {};
    message.lpszSubject = subjectText.data();
    message.lpszNoteText = note.data();
    ULONG result = MapiEntryPoints.MAPISendMail(MapiSession, 0, &message, MAPI_DIALOG, 0);
    if (result != SUCCESS_SUCCESS && result != MAPI_USER_ABORT)
        ShowMapiCodeBox(MB_ICONSTOP, result);
    return true;
}
