#include "bench_mapi.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "entry_point.h"

bool LoadBenchMapi(BenchMapi &mapi, const char *up, double *loadMs)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (slash != nullptr)
        *slash = '\0';
    std::string library = std::string(path) + "\\" + up + "maildir\\MDMAPI32.DLL";
    LARGE_INTEGER before, after, frequency;
    QueryPerformanceCounter(&before);
    mapi.module = LoadLibraryA(library.c_str());
    QueryPerformanceCounter(&after);
    QueryPerformanceFrequency(&frequency);
    if (loadMs != nullptr)
        *loadMs = static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                  static_cast<double>(frequency.QuadPart);
    if (mapi.module == nullptr) {
        fprintf(stderr, "cannot load %s\n", library.c_str());
        return false;
    }
    mapi.Logon = EntryPoint<MAPILOGON>(mapi.module, "MAPILogon");
    mapi.Logoff = EntryPoint<MAPILOGOFF>(mapi.module, "MAPILogoff");
    mapi.FindNext = EntryPoint<MAPIFINDNEXT>(mapi.module, "MAPIFindNext");
    mapi.ReadMail = EntryPoint<MAPIREADMAIL>(mapi.module, "MAPIReadMail");
    mapi.FreeBuffer = EntryPoint<MAPIFREEBUFFER>(mapi.module, "MAPIFreeBuffer");
    return mapi.Logon && mapi.Logoff && mapi.FindNext && mapi.ReadMail && mapi.FreeBuffer;
}

void RemoveMaildir(const std::string &root)
{
    for (const char *sub : {"\\new", "\\cur", "\\tmp"}) {
        std::string folder = root + sub;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((folder + "\\" + data.cFileName).c_str());
            while (FindNextFileA(find, &data));
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }
    RemoveDirectoryA(root.c_str());
}
