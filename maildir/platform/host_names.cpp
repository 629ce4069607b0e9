/*
 * Makes names from the computer's host name, the clock, the process and a counter. NewUniqueName
 * takes its host part from HostName, which filters it through TameName.
 */
#include "platform/host_names.h"

#include <windows.h>

#include <cstdio>

std::string TameName(const char *text)
{
    std::string out;
    for (const char *p = text; *p != '\0'; ++p)
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            *p == '.' || *p == '-' || *p == '_')
            out += *p;
    return out;
}

std::string HostName()
{
    char host[256] = "";
    DWORD size = sizeof host;
    if (!GetComputerNameExA(ComputerNameDnsHostname, host, &size))
        host[0] = '\0';
    std::string tame = TameName(host);
    return tame.empty() ? "localhost" : tame;
}

std::string NewUniqueName(std::int64_t seconds)
{
    // Shared by all threads and raised atomically, so names made within one microsecond still
    // differ.
    static LONG sequence = 0;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // FILETIME counts units of 100 ns: dividing by 10 gives microseconds, and the remainder keeps
    // those within the second.
    ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    char name[300];
    snprintf(name, sizeof name, "%lld.M%luP%luQ%ld.%s", static_cast<long long>(seconds),
             static_cast<unsigned long>((t.QuadPart / 10) % 1000000),
             static_cast<unsigned long>(GetCurrentProcessId()), InterlockedIncrement(&sequence),
             HostName().c_str());
    return name;
}
