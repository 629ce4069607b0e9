// One index for both builds: the envelope index of a Maildir lies in the user's local
// application data whichever build wrote it, and its records are of fixed width, so what the
// 32-bit build wrote serves the 64-bit build and the other way round. Shown with the message
// files held open exclusively: an envelope answered then came from the index. The 32-bit side
// is a program of its own (tests/x64/index_probe.cpp).
#include <string>
#include <vector>

#include "build_paths.h"
#include "session_fixture.h"

namespace {

using SharedIndexTest = SessionTest;

// What the 32-bit build answers for the profile, as the probe writes it; "" when it failed.
std::string Probe32(const char *profile)
{
    std::string out = TempFolder() + "index-probe-" + std::to_string(GetCurrentProcessId());
    std::string line =
        "\"" + BuildFile("tests/x64/index_probe.exe") + "\" " + profile + " \"" + out + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return "";
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string answer = code == 0 ? ReadWholeFile(out) : "exit " + std::to_string(code);
    DeleteFileA(out.c_str());
    return answer;
}

TEST_F(SharedIndexTest, TheIndexOneBuildWritesServesTheOther)
{
    std::vector<std::string> files = {
        box.Deliver("1000000001.M1P1.host", MakeMessage("Ann <ann@x>", "first")),
        box.Deliver("1000000002.M2P1.host", MakeMessage("bob@x", "second"), ":2,")};
    const std::string index = IndexFileFor(Root());
    const std::string fromFiles = "1000000001.M1P1.host 0 first\n"
                                  "1000000002.M2P1.host 0 second\n"
                                  "whole 0\n";
    const std::string fromIndex = "1000000001.M1P1.host 0 first\n"
                                  "1000000002.M2P1.host 0 second\n"
                                  "whole 22\n"; // MAPI_E_MESSAGE_IN_USE: the files were held

    // Written by the 32-bit build, read by the 64-bit one.
    ASSERT_EQ(fromFiles, Probe32(PROFILE));
    ASSERT_TRUE(FileExists(index)) << index;
    {
        ExclusiveLocks locks(files);
        ASSERT_TRUE(locks.AllHeld());
        LHANDLE session = LogOn();
        WalkResult walk = Walk(mapi, session, UNREAD_LONG);
        ASSERT_EQ(2u, walk.ids.size());
        ULONG rc = 0;
        EXPECT_EQ("first", SubjectOf(session, walk.ids[0], &rc));
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc));
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        Read(session, walk.ids[0], MAPI_PEEK, &rc);
        EXPECT_EQ(MAPI_E_MESSAGE_IN_USE, rc) << "the files were held: the envelopes were indexed";
        LogOff(session);
    }

    // Written by the 64-bit build, read by the 32-bit one.
    ASSERT_TRUE(DeleteFileA(index.c_str()));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(2u, walk.ids.size());
    EXPECT_EQ("first", SubjectOf(session, walk.ids[0]));
    EXPECT_EQ("second", SubjectOf(session, walk.ids[1]));
    LogOff(session);
    ASSERT_TRUE(FileExists(index)) << index;
    ExclusiveLocks locks(files);
    ASSERT_TRUE(locks.AllHeld());
    EXPECT_EQ(fromIndex, Probe32(PROFILE));
}

} // namespace
