/*
 * Runs a test against the loaded library with one Maildir and one profile, and offers file helpers
 * that go around the usual Windows name rules. SetUp loads the library and points the profile at
 * the Maildir before LogOn can use it. Handles still in the sessions list are ended by TearDown,
 * before the index and the profiles are removed. SubjectOf builds on Read, and the Verbatim
 * helpers share Extended.
 */
#include "session_fixture.h"

#include <algorithm>

// Before C++17 these need a definition outside the class, since the test macros bind their
// arguments by reference.
constexpr const char *SessionTest::PROFILE;
constexpr FLAGS SessionTest::UNREAD_LONG;
constexpr FLAGS SessionTest::ENVELOPE_PEEK;

void SessionTest::SetUp()
{
    ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
    ClearProfiles();
    SetProfile(PROFILE, box.Path());
    DeleteFileA(IndexFileFor(Root()).c_str());
}

void SessionTest::TearDown()
{
    // Sessions end before the index is deleted, so that none is left open on a file being removed.
    for (LHANDLE session : sessions)
        mapi.Logoff(session, 0, 0, 0);
    DeleteFileA(IndexFileFor(Root()).c_str());
    ClearProfiles();
}

LHANDLE SessionTest::LogOn()
{
    LHANDLE session = 0;
    EXPECT_EQ(SUCCESS_SUCCESS, LogOnInto(mapi, PROFILE, nullptr, 0, &session, sessions));
    return session;
}

void SessionTest::LogOff(LHANDLE session)
{
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.Logoff(session, 0, 0, 0));
    sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
}

lpMapiMessage SessionTest::Read(LHANDLE session, const std::string &id, FLAGS flags, ULONG *rc)
{
    lpMapiMessage message = nullptr;
    ULONG result = mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()), flags, 0, &message);
    if (rc != nullptr)
        *rc = result;
    else
        EXPECT_EQ(SUCCESS_SUCCESS, result) << id;
    return message;
}

std::string SessionTest::SubjectOf(LHANDLE session, const std::string &id, ULONG *rc)
{
    ULONG result = 0;
    lpMapiMessage message = Read(session, id, ENVELOPE_PEEK, &result);
    // An empty subject and a failed read both give "", so a caller that must tell them apart
    // passes rc.
    if (rc != nullptr)
        *rc = result;
    std::string subject = message != nullptr && message->lpszSubject ? message->lpszSubject : "";
    mapi.FreeBuffer(message);
    return subject;
}

std::string SessionTest::Root() const
{
    char full[MAX_PATH] = "";
    GetFullPathNameA(box.Path().c_str(), sizeof full, full, nullptr);
    return full;
}

std::wstring Extended(const std::string &path)
{
    // The length counts the terminator: "ab" gives 3 and a string of 2, while an empty path gives
    // 1 and skips the second call.
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
    // The prefix turns off path normalisation, so the path must already be absolute and use
    // backslashes.
    return L"\\\\?\\" + wide;
}

bool WriteVerbatim(const std::string &path, const std::string &data)
{
    HANDLE file = CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size();
    CloseHandle(file);
    return ok;
}

bool ExistsVerbatim(const std::string &path)
{
    return GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> NamesVerbatim(const std::string &folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((Extended(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        char ansi[1024] = "";
        WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
        names.push_back(ansi);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // The order of a folder search depends on the file system, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}
