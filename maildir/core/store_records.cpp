#include "store_records.h"

#include "mdcore.h"

namespace {

constexpr std::uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ULL;

} // namespace

bool DescribeMessageFile(const std::string &fileName, bool cur, std::uint64_t size,
                         std::uint64_t writeTime, MdMessageFile &file)
{
    // Dot files are not messages (Maildir convention); a device's name would open the device.
    if (fileName.empty() || fileName[0] == '.' ||
        fileName.find_first_of("\\/") != std::string::npos || mdcore::IsDeviceName(fileName))
        return false;
    file = MdMessageFile();
    file.fileName = fileName;
    mdcore::UniqueName name = mdcore::SplitUniqueName(file.fileName);
    if (name.id.empty())
        return false;
    file.id.assign(name.id.data(), name.id.size());
    file.inCur = cur;
    // Tools that mark mail read in place leave new/NAME:2,S: the info tells, not the folder.
    file.unread = !mdcore::HasFlag(name, 'S');
    file.size = size;
    file.writeTime = writeTime;
    file.deliveryTime = name.hasTime ? name.deliveryTime : FileTimeToUnix(file.writeTime);
    return true;
}

std::int64_t FileTimeToUnix(std::uint64_t fileTime)
{
    if (fileTime < UNIX_EPOCH_AS_FILETIME)
        return 0;
    return static_cast<std::int64_t>((fileTime - UNIX_EPOCH_AS_FILETIME) / 10000000ULL);
}
