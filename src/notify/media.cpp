#include "notify/media.h"

#include <mmsystem.h>

#include <cstring>

#include "platform/outward.h"

namespace {

bool EndsWith(const char *path, size_t length, const char *ending)
{
    return length >= 4 && _stricmp(path + length - 4, ending) == 0;
}

} // namespace

BOOL PlayMedia(HWND window, const char *path)
{
    size_t length = strlen(path);
    if (EndsWith(path, length, ".wav"))
        return OutwardActions.PlaySoundA(path, nullptr, SND_FILENAME);
    // The shell's results are not examined: nothing is shown when a file cannot be opened.
    OutwardActions.ShellExecuteA(window, EndsWith(path, length, ".avi") ? "play" : nullptr, path,
                                 nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
}
