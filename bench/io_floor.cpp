// The I/O floor of a cold check under Wine: what no Maildir reader through Win32 can do without.
// Lists new/ and cur/ with the calls MDMAPI32.DLL lists them with, and opens and reads every
// unread file with the calls it reads them with; parses nothing. "head" reads the first 8 KiB
// of each (the header block); "whole" reads each file to its end in 1 MiB pieces, what counting
// the attachments of every message would need at most.
//
//   io_floor <maildir> [runs] [threads] [head|whole]
//       prints "floor <ms> <unread> <bytes read>" per run; with threads, that many read the
//       files side by side (to see whether reader threads would help a cold check under Wine)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Milliseconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

HANDLE FindFirst(const std::string &pattern, WIN32_FIND_DATAA *data)
{
    HANDLE find = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        find = FindFirstFileExA(pattern.c_str(), FindExInfoStandard, data, FindExSearchNameMatch,
                                nullptr, 0);
    return find;
}

// Unread: everything in new/, and what in cur/ has no S after its "2,".
bool Unread(const char *name, bool cur)
{
    if (name[0] == '.')
        return false;
    if (!cur)
        return true;
    const char *info = strstr(name, ":2,");
    if (info == nullptr)
        info = strstr(name, ";2,");
    return info == nullptr || strchr(info + 3, 'S') == nullptr;
}

constexpr DWORD HEAD = 8192;
constexpr DWORD PIECE = 1024 * 1024;

// Reads the head or the whole of one file into buffer (PIECE bytes); adds what was read to
// *bytes. A short read is the file's end, as the library takes it.
bool ReadOne(const std::string &path, bool whole, char *buffer, LONGLONG *bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD want = whole ? PIECE : HEAD;
    DWORD got = 0;
    bool ok;
    do {
        ok = ReadFile(file, buffer, want, &got, nullptr) != 0;
        *bytes += ok ? got : 0;
    } while (ok && whole && got == want);
    CloseHandle(file);
    return ok;
}

struct Share {
    const std::vector<std::string> *paths;
    bool whole;
    volatile LONG next;
    volatile LONG read;
    volatile LONGLONG bytes;
};

DWORD WINAPI Reader(void *arg)
{
    auto *share = static_cast<Share *>(arg);
    std::vector<char> buffer(PIECE);
    LONGLONG bytes = 0;
    for (;;) {
        LONG i = InterlockedIncrement(&share->next) - 1;
        if (i >= static_cast<LONG>(share->paths->size()))
            break;
        if (ReadOne((*share->paths)[i], share->whole, buffer.data(), &bytes))
            InterlockedIncrement(&share->read);
    }
    InterlockedExchangeAdd64(&share->bytes, bytes);
    return 0;
}

long Scan(const std::string &root, int threads, bool whole, LONGLONG *bytes)
{
    std::vector<char> buffer(PIECE);
    long unread = 0;
    std::vector<std::string> paths;
    for (bool cur : {false, true}) {
        std::string folder = root + (cur ? "\\cur" : "\\new");
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirst(folder + "\\*", &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Unread(data.cFileName, cur))
                names.emplace_back(data.cFileName);
        while (FindNextFileA(find, &data));
        FindClose(find);
        for (const std::string &name : names) {
            std::string path = folder + "\\" + name;
            if (threads > 1)
                paths.push_back(path);
            else if (ReadOne(path, whole, buffer.data(), bytes))
                ++unread;
        }
    }
    if (threads > 1) {
        Share share{&paths, whole, 0, 0, 0};
        std::vector<HANDLE> started;
        for (int i = 0; i < threads; ++i)
            if (HANDLE thread = CreateThread(nullptr, 0, Reader, &share, 0, nullptr))
                started.push_back(thread);
        for (HANDLE thread : started) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        unread = share.read;
        *bytes = share.bytes;
    }
    return unread;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: io_floor <maildir> [runs] [threads] [head|whole]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 1;
    int threads = argc > 3 ? atoi(argv[3]) : 1;
    bool whole = argc > 4 && strcmp(argv[4], "whole") == 0;
    for (int i = 0; i < runs; ++i) {
        LONGLONG bytes = 0;
        double start = Milliseconds();
        long unread = Scan(argv[1], threads, whole, &bytes);
        printf("floor %.3f %ld %lld\n", Milliseconds() - start, unread, bytes);
    }
    return 0;
}
