// The reference for the Maildir benchmark: how a native Linux tool scans a Maildir for unread
// mail. Lists new/ and cur/, opens every unread file, reads its header block and takes From
// and Subject (unfolded, not decoded). Built with the host compiler by run-maildir-bench.sh.
//
//   maildir_scan <maildir> [runs]   prints "native <ms> <unread> <with author>" per run
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t MAX_HEADER = 64 * 1024;

// The unfolded value of the first header `name` in a header block.
std::string Header(std::string_view block, std::string_view name)
{
    size_t at = 0;
    while (at < block.size()) {
        size_t end = block.find('\n', at);
        if (end == std::string_view::npos)
            end = block.size();
        std::string_view line = block.substr(at, end - at);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::string value(line.substr(name.size() + 1));
            // Continuation lines start with white space.
            while (end + 1 < block.size() && (block[end + 1] == ' ' || block[end + 1] == '\t')) {
                size_t next = block.find('\n', end + 1);
                if (next == std::string_view::npos)
                    next = block.size();
                value.append(block.substr(end + 1, next - end - 1));
                end = next;
            }
            for (char &c : value)
                if (c == '\r' || c == '\t')
                    c = ' ';
            size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        at = end + 1;
    }
    return std::string();
}

// Reads the file's header block: as much as ends it, at most MAX_HEADER.
bool ReadHeaderBlock(const std::string &path, std::string &block)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    block.resize(MAX_HEADER);
    size_t have = 0;
    for (;;) {
        size_t want = have == 0 ? 8192 : (have < MAX_HEADER ? MAX_HEADER - have : 0);
        if (want == 0)
            break;
        ssize_t got = read(fd, &block[have], want);
        if (got <= 0)
            break;
        size_t from = have > 3 ? have - 3 : 0;
        have += static_cast<size_t>(got);
        std::string_view seen(block.data(), have);
        size_t end = seen.find("\n\n", from);
        size_t crlf = seen.find("\r\n\r\n", from);
        if (crlf != std::string_view::npos && (end == std::string_view::npos || crlf < end))
            end = crlf;
        if (end != std::string_view::npos) {
            have = end;
            break;
        }
    }
    close(fd);
    block.resize(have);
    return true;
}

struct Scan {
    long unread = 0;
    long withAuthor = 0;
};

Scan ScanMaildir(const std::string &root)
{
    Scan scan;
    std::string block;
    for (const char *sub : {"new", "cur"}) {
        std::string folder = root + "/" + sub;
        DIR *dir = opendir(folder.c_str());
        if (dir == nullptr)
            continue;
        std::vector<std::string> unread;
        while (dirent *entry = readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.')
                continue;
            if (sub[0] == 'c') {
                const char *info = strstr(name, ":2,");
                if (info != nullptr && strchr(info + 3, 'S') != nullptr)
                    continue;
            }
            unread.push_back(folder + "/" + name);
        }
        closedir(dir);
        for (const std::string &path : unread) {
            if (!ReadHeaderBlock(path, block))
                continue;
            ++scan.unread;
            std::string from = Header(block, "From");
            std::string subject = Header(block, "Subject");
            if (!from.empty())
                ++scan.withAuthor;
        }
    }
    return scan;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: maildir_scan <maildir> [runs]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 3;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        Scan scan = ScanMaildir(argv[1]);
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        printf("native %.3f %ld %ld\n", took.count(), scan.unread, scan.withAuthor);
    }
    return 0;
}
