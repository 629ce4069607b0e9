// Every label of the notifier's dialogs, measured in the font its dialog gives it against its
// box: a one-line label a pixel too narrow wraps its second word out of sight.
#include "props_fixture.h"

#include <sstream>

#include "about/about_box.h"
#include "build_paths.h"

namespace {

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

struct Misfit {
    std::string text;
    int needed, box;
};

// The width a control's text needs in its own font, and the room its box gives it (for a check
// box or a radio button, what is left beside the box it draws).
void Measure(HWND control, std::vector<Misfit> *misfits, std::ostringstream *seen)
{
    char className[32] = "";
    GetClassNameA(control, className, sizeof className);
    LONG style = GetWindowLongA(control, GWL_STYLE);
    bool isStatic = lstrcmpiA(className, "Static") == 0;
    bool isCheck = false;
    if (isStatic) {
        LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
            type != SS_SIMPLE)
            return;
    } else if (lstrcmpiA(className, "Button") == 0) {
        LONG type = style & BS_TYPEMASK;
        isCheck = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                  type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
        if (!isCheck)
            return;
    } else {
        return;
    }
    char text[256] = "";
    GetWindowTextA(control, text, sizeof text);
    if (text[0] == '\0')
        return;
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    RECT needed = {0, 0, 0, 0};
    UINT prefix = isStatic && (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    DrawTextA(dc, text, -1, &needed, DT_CALCRECT | DT_SINGLELINE | prefix);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT box;
    GetClientRect(control, &box);
    int room = box.right;
    if (isCheck)
        room -= GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) + 1;
    *seen << "  \"" << text << "\" in " << face << ": " << needed.right << " of " << room << "\n";
    if (needed.right > room)
        misfits->push_back({text, static_cast<int>(needed.right), room});
}

std::string Check(HWND dialog, const char *name)
{
    std::vector<Misfit> misfits;
    std::ostringstream seen;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        Measure(child, &misfits, &seen);
    std::ostringstream out;
    for (const Misfit &m : misfits)
        out << name << ": \"" << m.text << "\" needs " << m.needed << " pixels, its box has "
            << m.box << "\n";
    if (!misfits.empty())
        out << "every label of " << name << ":\n" << seen.str();
    return out.str();
}

class LabelFitTest : public PropsTest {};

TEST_F(LabelFitTest, EveryLabelOfEveryDialogFitsItsBoxInTheDialogsFont)
{
    const struct {
        const char *name;
        LPCSTR resource;
        DLGPROC procedure;
    } dialogs[] = {
        {"Default Settings", MAKEINTRESOURCEA(IDD_DEFAULTSETTINGS), PlainDialog},
        {"Custom Notification", MAKEINTRESOURCEA(IDD_CUSTOMNOTIFICATION), PlainDialog},
        {"the message window", MAKEINTRESOURCEA(IDD_MESSAGEWINDOW), PlainDialog},
        {"the envelope window", MAKEINTRESOURCEA(IDD_ENVELOPE), PlainDialog},
        // With its real procedure: the version items, the system line and the box's own font.
        {"About", IDD_ABOUTBOX_NAME, AboutBoxProc},
    };
    for (const auto &d : dialogs) {
        HWND dialog = CreateDialogParamA(InstanceHandle, d.resource, owner, d.procedure, 0);
        ASSERT_NE(nullptr, dialog) << d.name;
        EXPECT_EQ("", Check(dialog, d.name));
        if (d.procedure == AboutBoxProc) {
            // The longest system line of the Windows that report themselves as NT.
            char line[96];
            FormatOsVersionLine(0x4A61000A, line, sizeof line); // NT 10.0, build 19041
            SetDlgItemTextA(dialog, IDC_ABOUT_OSVERSION, line);
            EXPECT_EQ("", Check(dialog, "About on Windows 10"));
        }
        DestroyWindow(dialog);
    }
}

BOOL CALLBACK CollectDialog(HMODULE, LPCSTR, LPSTR name, LONG_PTR found)
{
    reinterpret_cast<std::vector<std::string> *>(found)->push_back(
        IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name)) : name);
    return TRUE;
}

// The dialogs of Maildir MAPI, the mail system the notifier ships with: every one the library
// holds, its logon and compose windows among them.
TEST_F(LabelFitTest, EveryLabelOfTheMailLibrarysDialogsFitsItsBox)
{
    HMODULE library = LoadLibraryExA(BuildFile("maildir/MDMAPI32.DLL").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, library);
    std::vector<std::string> names;
    EnumResourceNamesA(library, reinterpret_cast<LPCSTR>(RT_DIALOG), CollectDialog,
                       reinterpret_cast<LONG_PTR>(&names));
    EXPECT_GE(names.size(), 3u) << "the folder chooser, the IMAP logon and the compose window";
    for (const std::string &name : names) {
        LPCSTR resource =
            name[0] == '#' ? MAKEINTRESOURCEA(std::stoi(name.substr(1))) : name.c_str();
        HWND dialog = CreateDialogParamA(library, resource, owner, PlainDialog, 0);
        ASSERT_NE(nullptr, dialog) << name;
        EXPECT_EQ("", Check(dialog, ("Maildir MAPI's dialog " + name).c_str()));
        DestroyWindow(dialog);
    }
    FreeLibrary(library);
}

} // namespace
