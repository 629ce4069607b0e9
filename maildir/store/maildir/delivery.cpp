// Delivering a copy into a Maildir++ folder of the store (.Sent, .Drafts) the Maildir way:
// written whole in tmp/, then renamed into cur/, so no reader ever sees half a message.
#include <windows.h>

#include "core/mdcore.h"
#include "platform/file_write.h"
#include "platform/host_names.h"
#include "store/maildir/maildir_store.h"

namespace {

// The Maildir info separator: the standard ':' where the file system takes it, else ';'
// (Windows file names cannot hold ':'), as the store does when it marks mail read.
constexpr char INFO_SEPARATORS[] = {':', ';'};

} // namespace

bool DeliverCopy(const char *maildir, const char *folder, char flag, const std::string &data,
                 std::int64_t seconds)
{
    std::string root = std::string(maildir) + "\\" + folder;
    if (maildir[0] == '\0' || !EnsureMaildir(root.c_str()))
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name = NewUniqueName(seconds);
        std::string tmp = root + "\\tmp\\" + name;
        // Flushed before the rename: a message that shows in cur/ must survive a crash.
        if (!WriteWholeFile(tmp, data, MdWrite::New, true))
            continue;
        for (char separator : INFO_SEPARATORS) {
            std::string flags = mdcore::WithFlag(mdcore::WithFlag(name, 'S', separator), flag);
            std::string cur = root + "\\cur\\" + flags;
            if (MoveFileA(tmp.c_str(), cur.c_str()))
                return true;
        }
        DeleteFileA(tmp.c_str());
    }
    return false;
}
