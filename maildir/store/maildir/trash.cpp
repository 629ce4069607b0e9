// MAPIDeleteMail: the message moves into the Maildir++ folder .Trash, into the same subfolder
// (new/ or cur/), so nothing is lost and its read state stays. It keeps its name unless .Trash
// already holds a message of that unique name (another client deleted a copy before, maybe
// with other flags): a Maildir holds each unique name once, so it then gets one of its own.
#include <windows.h>

#include <cstdio>
#include <set>

#include "core/mdcore.h"
#include "platform/long_path.h"
#include "store/maildir/maildir_store.h"

namespace {

// "<id>.<n><info>" for n of 2 and more.
std::string Renumbered(std::string_view fileName, int number)
{
    mdcore::UniqueName name = mdcore::SplitUniqueName(fileName);
    size_t idLength = name.id.size();
    if (number == 1)
        return std::string(fileName);
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%d", number);
    return std::string(fileName.substr(0, idLength)) + suffix +
           std::string(fileName.substr(idLength));
}

// The unique names in .Trash's new/ and cur/ that start with id.
std::set<std::string> TakenIds(const std::string &trash, std::string_view id)
{
    std::set<std::string> taken;
    for (const char *sub : {"\\new\\", "\\cur\\"}) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((trash + sub + std::string(id) + "*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do
            taken.insert(std::string(mdcore::SplitUniqueName(data.cFileName).id));
        while (FindNextFileA(find, &data));
        FindClose(find);
    }
    return taken;
}

} // namespace

ULONG DeleteMessage(MdMailbox &box, const char *id)
{
    long position = LocateMessage(box, id);
    if (position == MD_NOT_FOUND)
        return MAPI_E_INVALID_MESSAGE;
    std::string trash = box.root + "\\.Trash";
    if (!EnsureMaildir(trash.c_str()))
        return MAPI_E_FAILURE;
    const std::string key(IdAt(box, static_cast<size_t>(position)));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto at = static_cast<size_t>(position);
        MdWalkEntry &entry = box.walk[at];
        std::string from = MessagePath(box, at);
        std::string folder = trash + (entry.inCur ? "\\cur\\" : "\\new\\");
        std::set<std::string> taken = TakenIds(trash, key);
        const std::string fileName(FileNameAt(box, at));
        bool vanished = false;
        for (int number = 1; number < 1000 && !vanished; ++number) {
            std::string name = Renumbered(fileName, number);
            if (taken.count(std::string(mdcore::SplitUniqueName(name).id)) != 0)
                continue;
            std::string to = folder + name;
            if (MovePath(from, to)) {
                // Only a move that really happened is reported as one.
                if (PathAttributes(to) == INVALID_FILE_ATTRIBUTES ||
                    PathAttributes(from) != INVALID_FILE_ATTRIBUTES)
                    return MAPI_E_FAILURE;
                entry.gone = true;
                return SUCCESS_SUCCESS;
            }
            DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                continue;
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
                return MAPI_E_MESSAGE_IN_USE;
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                return MAPI_E_FAILURE;
            vanished = true;
        }
        if (!vanished)
            return MAPI_E_FAILURE;
        // Another client moved it meanwhile: look for it once more.
        if (attempt == 1 || !RefreshMailbox(box))
            break;
        position = FindMessage(box, key.c_str());
        if (position == MD_NOT_FOUND || box.walk[static_cast<size_t>(position)].gone)
            break;
    }
    return MAPI_E_INVALID_MESSAGE;
}
