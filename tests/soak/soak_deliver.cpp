// The other process of the soak run: keeps delivering mail into the Maildir the way delivery
// agents do (tmp/, then renamed into new/) and marks read, the way a mail client does (into
// cur/ with S), every other message that the notifier has shown. Stops when the stop file
// appears, then writes where each of its messages lies now, one path a line, into the manifest.
//   soak_deliver.exe MAILDIR NOTIFIED_FILE STOP_FILE MANIFEST_FILE
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteFileWhole(const std::string &path, const std::string &data)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size() && FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    const std::string maildir = argv[1], notifiedFile = argv[2], stopFile = argv[3];
    std::vector<std::string> places; // per message: "new\NAME" or "cur\NAME:2,S"
    std::set<int> marked;
    size_t notifiedRead = 0; // lines of the notified file already taken
    for (int n = 0; !Exists(stopFile); ++n) {
        char name[96];
        snprintf(name, sizeof name, "%lu.M%dP%lu.soak", static_cast<unsigned long>(time(nullptr)), n,
                 GetCurrentProcessId());
        char message[256];
        snprintf(message, sizeof message,
                 "From: Soak Sender <soak@example.org>\r\nTo: you@example.org\r\n"
                 "Subject: soak %d\r\n\r\nMessage %d of the soak run.\r\n", n, n);
        std::string tmp = maildir + "\\tmp\\" + name;
        if (!WriteFileWhole(tmp, message) ||
            !MoveFileA(tmp.c_str(), (maildir + "\\new\\" + name).c_str()))
            return 3;
        places.push_back(std::string("new\\") + name);

        // Every other message the notifier has shown is read now, as a mail client would.
        std::ifstream in(notifiedFile);
        std::string line;
        for (size_t i = 0; std::getline(in, line); ++i) {
            if (i < notifiedRead)
                continue;
            notifiedRead = i + 1;
            int shown = -1;
            if (sscanf(line.c_str(), "soak %d", &shown) != 1 || shown < 0 ||
                shown >= static_cast<int>(places.size()) || shown % 2 != 0 || !marked.insert(shown).second)
                continue;
            std::string base = places[shown].substr(4);
            std::string read = "cur\\" + base + ":2,S";
            if (!MoveFileA((maildir + "\\" + places[shown]).c_str(), (maildir + "\\" + read).c_str()))
                return 4;
            places[shown] = read;
        }
        Sleep(200); // a few deliveries a second: most checks find nothing new, some a lot
    }
    std::ofstream manifest(argv[4]);
    for (const std::string &place : places)
        manifest << place << "\n";
    return manifest.good() ? 0 : 5;
}
