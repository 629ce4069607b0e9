/*
 * Writes a buffer to a file with one call and deletes the file when the write or the requested
 * flush fails.
 */
#include "platform/file_write.h"

#include <windows.h>

bool WriteWholeFile(const std::string &path, const std::string &data, MdWrite mode, bool flush)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              mode == MdWrite::New ? CREATE_NEW : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Returns before the delete below, so a file that made CREATE_NEW fail stays untouched.
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size() && (!flush || FlushFileBuffers(file));
    CloseHandle(file);
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}
