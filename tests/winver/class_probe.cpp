// Registers the main window class as Quillbell does and tells what came of it in its exit
// code: 1 registered, +2 the class's small icon is the "SMALL" resource.
#include <windows.h>

#include "app/startup.h"

int main()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    LoadIcons(instance);
    if (RegisterMainWindowClass(instance) == 0)
        return 0;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    GetClassInfoExA(instance, "Quillbell", &wc);
    HICON small =
        static_cast<HICON>(LoadImageA(instance, "SMALL", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return 1 | (small != nullptr && wc.hIconSm == small ? 2 : 0);
}
