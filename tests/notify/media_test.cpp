// PlayMedia chooses by the path's last four characters: a sound, a video, or the shell's default.
#include <gtest/gtest.h>
#include <windows.h>

#include <mmsystem.h>

#include "notify/media.h"
#include "outward_recorder.h"

namespace {

// Calls PlayMedia with paths of different endings and checks which outside call is recorded and
// with what arguments. The ending is compared without regard to case, and a path too short to have
// one goes to the shell.
TEST(PlayMediaTest, DispatchesByTheEndingOfThePath)
{
    struct Case {
        const char *path;
        const char *call;
        const char *verb;
    } cases[] = {
        {"C:\\Media\\CHIME.WAV", "PlaySoundA", ""},
        {"chime.wav", "PlaySoundA", ""},
        {".wav", "PlaySoundA", ""},
        {"C:\\Media\\Clip.Avi", "ShellExecuteA", "play"},
        {"C:\\Media\\chime.wa", "ShellExecuteA", ""},
        {"C:\\Media\\picture.bmp", "ShellExecuteA", ""},
        {"C:\\Media\\wav", "ShellExecuteA", ""},
        {"wav", "ShellExecuteA", ""}, // shorter than four characters
        {"", "ShellExecuteA", ""},
    };
    // A made-up handle: it is only passed on and compared, so no window has to exist.
    HWND window = reinterpret_cast<HWND>(0x1234);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A new recorder for each path, so that exactly one call is expected every time.
        OutwardRecorder outward;
        EXPECT_EQ(PlayMedia(window, c.path), TRUE);
        ASSERT_EQ(outward.calls.size(), 1u);
        const RecordedCall &call = outward.calls[0];
        EXPECT_EQ(call.what, c.call);
        EXPECT_EQ(call.file, c.path);
        if (call.what == "PlaySoundA") {
            EXPECT_EQ(call.number, static_cast<UINT>(SND_FILENAME)) << "synchronous, nothing else";
        } else {
            // An empty verb stands for the shell's default action.
            EXPECT_EQ(call.verb, c.verb);
            EXPECT_EQ(call.window, window);
            EXPECT_EQ(call.number, static_cast<UINT>(SW_SHOWNORMAL));
        }
    }
}

BOOL WINAPI FailingSound(LPCSTR, HMODULE, DWORD) { return FALSE; }

TEST(PlayMediaTest, ReturnsTheSoundsResult)
{
    OutwardRecorder outward;
    // Set after the recorder exists, so that this function is the one called.
    OutwardActions.PlaySoundA = FailingSound;
    EXPECT_EQ(PlayMedia(nullptr, "missing.wav"), FALSE);
}

} // namespace
