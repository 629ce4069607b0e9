// The main window when the platform fails it: a registered message that cannot be had, a
// message loop whose first GetMessageA fails, memory running out while the id index is rebuilt.
// A program of its own: the failures are made through this program's import table, and the
// first message the main window procedure ever sees must meet the failing registration.
#include <cstdlib>
#include <new>

#include "app_fixture.h"
#include "app/startup.h"
#include "fake_library.h"
#include "import_patch.h"
#include "mail/mapi_binding.h"
#include "msgbox_recorder.h"

// Every operator new of this program fails while this is set.
static bool FailAllocations = false;

void *operator new(std::size_t size)
{
    if (FailAllocations)
        throw std::bad_alloc();
    if (void *block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace {

UINT WINAPI FailingRegisterWindowMessage(LPCSTR)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

BOOL WINAPI FailingGetMessage(LPMSG, HWND, UINT, UINT)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

class RegistrationFailsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(patch.Applied());
        MainWindowTest::SetUp();
    }
    ScopedImportPatch patch{"user32.dll", "RegisterWindowMessageA",
                            reinterpret_cast<void *>(FailingRegisterWindowMessage)};
};

// Must stay the first test of this program (see above).
TEST_F(RegistrationFailsTest, WithoutTheShellRestartMessageNullMessagesStayNull)
{
    recorder.iconPresent = false;
    recorder.tray.clear();
    for (int i = 0; i < 3; ++i)
        Send(WM_NULL);
    EXPECT_TRUE(recorder.tray.empty()) << "WM_NULL is no shell restart";
}

TEST_F(MainWindowTest, RegistrationThatFailedIsTriedAgain)
{
    recorder.iconPresent = false;
    recorder.tray.clear();
    Send(RegisterWindowMessageA("TaskbarCreated"));
    ASSERT_EQ(1u, recorder.tray.size()) << "the icon comes back once the message is known";
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), LastTray().message);
}

// Leaves its traces in the stack, so that a read of an unwritten MSG finds them.
__attribute__((noinline)) void ScribbleOnTheStack()
{
    volatile unsigned char scribble[8192];
    for (size_t i = 0; i < sizeof scribble; ++i)
        scribble[i] = 0x5A;
}

TEST(MessageLoop, AGetMessageThatFailsAtOnceEndsTheLoopWithAFailure)
{
    ScopedImportPatch patch("user32.dll", "GetMessageA",
                            reinterpret_cast<void *>(FailingGetMessage));
    ASSERT_TRUE(patch.Applied());
    ScribbleOnTheStack();
    EXPECT_EQ(1, RunMessageLoop());
}

TEST_F(MainWindowTest, RunningOutOfMemoryWhileTheIndexIsRebuiltIsNoException)
{
    FakeMapi fake;
    lstrcpynA(AppSettings.MapiDLL, FakeMapiPath().c_str(), MAPIDLL_SIZE);
    ASSERT_EQ(BIND_OK, BindMapi());
    ASSERT_TRUE(LogOnMapi(window));
    ReleaseInboxList();
    FirstScan = 1;
    for (const char *id : {"id-1", "id-2", "id-3"})
        fake.Add(id);
    Command(IDM_NOTIFYAGAIN);
    ASSERT_EQ(3, UnreadCount);

    // The head changes from outside (the first two entries swap), so the index must be rebuilt.
    InboxEntry *a = InboxList, *b = a->Next;
    a->Next = b->Next;
    if (b->Next != nullptr)
        b->Next->Prev = a;
    b->Prev = nullptr;
    b->Next = a;
    a->Prev = b;
    InboxList = b;

    MessageBoxRecorder boxes;
    // The recorders of this test allocate; the check's own outward actions are turned off.
    AppSettings.Audio = AppSettings.PlayMediaFile = AppSettings.DisplayEnvelope = 0;
    FailAllocations = true;
    bool threw = false;
    try {
        Command(IDM_NOTIFYAGAIN);
    } catch (...) {
        threw = true;
    }
    FailAllocations = false;
    EXPECT_FALSE(threw) << "an exception left the window procedure";
    EXPECT_EQ(3, UnreadCount) << "every message found again without the index";
    EXPECT_TRUE(boxes.boxes.empty()) << "nothing was lost, so nothing is told";
    for (const char *id : {"id-1", "id-2", "id-3"})
        EXPECT_NE(nullptr, FindInboxEntry(InboxList, id)) << id;
    LogOffMapi(window);
    UnbindMapi();
    ReleaseInboxList();
}

} // namespace
