// Logging on to an IMAP profile: the password given, kept or asked for, the connection, and
// the logon dialog that tells why it asks (a refused password, a refused certificate).
#include "store/imap/imap_store.h"

#include <cstdio>

#include "platform/module.h"
#include "platform/password.h"
#include "platform/profile.h"
#include "res/mdmapi_ids.h"
#include "store/imap/imap_open.h"

namespace {

struct PasswordRequest {
    const ImapProfile *profile;
    std::string reason;   // "" on the first ask
    std::string password; // out
    bool remember = false;
};

void Prompt(HWND dialog, const PasswordRequest &r)
{
    char format[256] = "";
    LoadStringA(MdInstance(), IDS_MD_IMAP_PROMPT, format, sizeof format);
    char text[256 + 2 * IMAP_PROFILE_TEXT];
    // Registry texts are arguments, never the format.
    snprintf(text, sizeof text, format, r.profile->account.user.c_str(), r.profile->server);
    SetDlgItemTextA(dialog, IDC_MD_IMAP_PROMPT, text);
    SetDlgItemTextA(dialog, IDC_MD_IMAP_REASON, r.reason.c_str());
    if (r.profile->account.security == ImapSecurity::None) {
        LoadStringA(MdInstance(), IDS_MD_IMAP_CLEAR, text, sizeof text);
        SetDlgItemTextA(dialog, IDC_MD_IMAP_CLEAR, text);
    }
    SendDlgItemMessageA(dialog, IDC_MD_IMAP_PASSWORD, EM_LIMITTEXT, 255, 0);
}

void TakePassword(HWND dialog, PasswordRequest &r)
{
    char text[256] = "";
    GetDlgItemTextA(dialog, IDC_MD_IMAP_PASSWORD, text, sizeof text);
    r.password = text;
    SecureZeroMemory(text, sizeof text);
    r.remember = IsDlgButtonChecked(dialog, IDC_MD_IMAP_REMEMBER) == BST_CHECKED;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        Prompt(dialog, *reinterpret_cast<PasswordRequest *>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            TakePassword(
                dialog, *reinterpret_cast<PasswordRequest *>(GetWindowLongPtrA(dialog, DWLP_USER)));
            SetDlgItemTextA(dialog, IDC_MD_IMAP_PASSWORD, "");
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            SetDlgItemTextA(dialog, IDC_MD_IMAP_PASSWORD, "");
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// The dialog, modal; IDOK, IDCANCEL, or -1 when it could not be shown.
INT_PTR AskPassword(HWND parent, PasswordRequest &request)
{
    return DialogBoxParamA(MdInstance(), MAKEINTRESOURCEA(IDD_MD_IMAP_LOGON),
                           parent != nullptr && IsWindow(parent) ? parent : nullptr,
                           PasswordDialogProc, reinterpret_cast<LPARAM>(&request));
}

void TellProblem(HWND parent, const std::string &text)
{
    char caption[64] = "";
    LoadStringA(MdInstance(), IDS_MD_CAPTION, caption, sizeof caption);
    MessageBoxA(parent != nullptr && IsWindow(parent) ? parent : nullptr, text.c_str(), caption,
                MB_OK | MB_ICONSTOP);
}

// The server could not be reached (no such host yet, refused, no route, no answer): not a
// verdict on the account, as a refused password or certificate is.
bool Unreachable(const ImapClient &client)
{
    if (client.failure != ImapFailure::Network)
        return false;
    switch (client.netStatus) {
    case NetStatus::NotFound:
    case NetStatus::Unreachable:
    case NetStatus::Timeout:
    case NetStatus::Closed: return true;
    default: return false;
    }
}

std::string AccountKey(const ImapProfile &p)
{
    char port[8];
    snprintf(port, sizeof port, "%u", p.account.port);
    return p.account.user + "@" + p.account.host + ":" + port + "/" + p.folder;
}

ULONG LogOn(HWND parent, const char *profileName, const char *password, FLAGS flags, ImapStore &s)
{
    const bool ui = (flags & (MAPI_LOGON_UI | MAPI_PASSWORD_UI)) != 0;
    std::string problem;
    if (!ReadImapProfile(profileName, &s.profile, &problem)) {
        if (ui)
            TellProblem(parent, problem);
        return MAPI_E_LOGON_FAILURE;
    }
    s.accountKey = AccountKey(s.profile);
    s.indexPath = ImapIndexPathFor(s.accountKey);
    const std::string keyPath = ProfileKeyPath(profileName);

    PasswordRequest request;
    request.profile = &s.profile;
    bool fromDialog = false;
    if (password != nullptr && *password != '\0')
        s.password = password;
    else if (!LoadImapPassword(keyPath.c_str(), &s.password)) {
        if (!ui)
            return MAPI_E_LOGON_FAILURE;
        INT_PTR answer = AskPassword(parent, request);
        if (answer != IDOK) {
            WipeSecret(request.password);
            return answer == IDCANCEL ? MAPI_USER_ABORT : MAPI_E_FAILURE;
        }
        s.password.swap(request.password);
        fromDialog = true;
    }

    for (;;) {
        bool connected;
        {
            std::lock_guard<std::mutex> guard(s.connection);
            connected = ConnectImapStore(s);
        }
        if (connected)
            break;
        // Started before the network is up, or while the server is down: with the password at
        // hand the session opens all the same and connects when it is first used. A password
        // typed into the dialog is asked again, as nothing has told whether it is right.
        if (!fromDialog && Unreachable(s.client))
            break;
        // Each failure is told once; only the user's new try connects again.
        if (!ui)
            return MAPI_E_LOGON_FAILURE;
        request.reason = s.client.detail;
        WipeSecret(request.password);
        INT_PTR answer = AskPassword(parent, request);
        if (answer != IDOK) {
            WipeSecret(request.password);
            return answer == IDCANCEL ? MAPI_USER_ABORT : MAPI_E_FAILURE;
        }
        if (!request.password.empty()) {
            WipeSecret(s.password);
            s.password.swap(request.password);
            fromDialog = true;
        }
    }
    if (fromDialog && request.remember && !StoreImapPassword(keyPath.c_str(), s.password))
        TellProblem(parent, MdText(IDS_MD_IMAP_NOT_REMEMBERED));
    StartImapIdle(s);
    return SUCCESS_SUCCESS;
}

} // namespace

ULONG OpenImapStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                    std::unique_ptr<MdStore> *store)
{
    auto opened = std::make_unique<ImapStore>();
    ULONG rc = LogOn(parent, profile, password, flags, *opened);
    if (rc == SUCCESS_SUCCESS)
        *store = std::move(opened);
    return rc;
}
