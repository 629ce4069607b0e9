/*
 * Finds the two fake MAPI DLLs in the build tree and implements the handle through which tests
 * drive a loaded fake. Construction loads the DLL, looks up its controls by name and then clears
 * the fake's state, in that order; destruction gives the reference back.
 */
#include "fake_library.h"

#include <gtest/gtest.h>

#include <vector>

#include "build_paths.h"
#include "entry_point.h"

std::string FakeMapiPath() { return BuildFile("tests/mail/qbfakemapi.dll"); }
std::string FakeMapiNoResolvePath() { return BuildFile("tests/mail/qbfakemapi_noresolve.dll"); }

namespace {

template <typename Function>
Function *Resolve(HMODULE module, const char *name)
{
    Function *address = EntryPoint<Function>(module, name);
    EXPECT_NE(address, nullptr) << name;
    return address;
}

} // namespace

FakeMapi::FakeMapi()
{
    module = LoadLibraryA(FakeMapiPath().c_str());
    EXPECT_NE(module, nullptr) << FakeMapiPath();
    // Without the module the control pointers stay null, so a test must not call them after this
    // failure.
    if (module == nullptr)
        return;
    Reset = Resolve<FAKEMAPI_RESET>(module, "FakeMapi_Reset");
    AddMessage = Resolve<FAKEMAPI_ADDMESSAGE>(module, "FakeMapi_AddMessage");
    Remove = Resolve<FAKEMAPI_REMOVEMESSAGE>(module, "FakeMapi_RemoveMessage");
    SetResult = Resolve<FAKEMAPI_SETRESULT>(module, "FakeMapi_SetResult");
    CallCount = Resolve<FAKEMAPI_CALLCOUNT>(module, "FakeMapi_CallCount");
    CallLog = Resolve<FAKEMAPI_CALLLOG>(module, "FakeMapi_CallLog");
    Outstanding = Resolve<FAKEMAPI_OUTSTANDING>(module, "FakeMapi_Outstanding");
    SetLogging = Resolve<FAKEMAPI_SETLOGGING>(module, "FakeMapi_SetLogging");
    Reset();
}

FakeMapi::~FakeMapi()
{
    if (module != nullptr)
        FreeLibrary(module);
}

std::string FakeMapi::Log() const
{
    // The first call only measures. The length leaves out the terminator, so a 30-character log
    // needs a 31-byte buffer.
    int size = CallLog(nullptr, 0);
    std::vector<char> text(static_cast<size_t>(size) + 1);
    CallLog(text.data(), size + 1);
    return text.data();
}
