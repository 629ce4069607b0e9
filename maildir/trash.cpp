// MAPIDeleteMail: the message moves into the Maildir++ folder .Trash, under its own name and
// into the same subfolder (new/ or cur/), so nothing is lost and its read state stays.
#include <windows.h>

#include <cstdio>

#include "core/mdcore.h"
#include "imap_calls.h"
#include "store.h"

namespace {

// "<id>.<n><info>": only when .Trash already holds a file of the same name.
std::string Renumbered(const std::string &fileName, int number)
{
    mdcore::UniqueName name = mdcore::SplitUniqueName(fileName);
    size_t idLength = name.id.size();
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%d", number);
    return fileName.substr(0, idLength) + suffix + fileName.substr(idLength);
}

} // namespace

ULONG DeleteMessage(MdSession &session, const char *id)
{
    if (session.imap)
        return ImapDeleteMessage(*session.imap, id);
    MdMailbox &box = *session.mailbox;
    long position = LocateMessage(box, id);
    if (position == MD_NOT_FOUND)
        return MAPI_E_INVALID_MESSAGE;
    std::string trash = box.root + "\\.Trash";
    if (!EnsureMaildir(trash.c_str()))
        return MAPI_E_FAILURE;
    const std::string key = box.walk[position].id;
    for (int attempt = 0; attempt < 2; ++attempt) {
        MdMessageFile &entry = box.walk[position];
        std::string from = MessagePath(box, entry);
        std::string folder = trash + (entry.inCur ? "\\cur\\" : "\\new\\");
        bool vanished = false;
        for (int number = 1; number < 100 && !vanished; ++number) {
            std::string to = folder + (number == 1 ? entry.fileName : Renumbered(entry.fileName, number));
            if (MoveFileA(from.c_str(), to.c_str())) {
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
        if (position == MD_NOT_FOUND || box.walk[position].gone)
            break;
    }
    return MAPI_E_INVALID_MESSAGE;
}
