// The other process of the soak run: keeps delivering mail into the Maildir the way delivery
// agents do (tmp/, then renamed into new/) and marks read, the way a mail client does (into
// cur/ with S), every other message that the notifier has shown, the rest later, and deletes
// what was read a while ago. Stops when the stop file appears, then writes where each of its
// messages lies now ("gone\NAME" when deleted), one path a line, into the manifest. While a
// file of the stop file's name and ".pause" is there it delivers only its first few messages,
// so that what waits for a notifier that cannot reach the mail stays a known few.
// READ says which it marks read: "shown" (the default: every other message shown), "at-once"
// (every message, as soon as the next one is delivered) or "none".
//   soak_deliver.exe MAILDIR NOTIFIED_FILE STOP_FILE MANIFEST_FILE [READ]
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Where the message of a unique name lies now, "new\NAME" or "cur\NAME:2,..."; "" when gone.
// A server over the same Maildir (Dovecot) moves what it has seen into cur/ and adds its info.
std::string PlaceOf(const std::string &maildir, const std::string &base)
{
    for (const char *folder : {"new", "cur"}) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((maildir + "\\" + folder + "\\" + base + "*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        FindClose(find);
        return std::string(folder) + "\\" + data.cFileName;
    }
    return std::string();
}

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
    if (argc != 5 && argc != 6)
        return 2;
    const std::string maildir = argv[1], notifiedFile = argv[2], stopFile = argv[3];
    const std::string readMode = argc == 6 ? argv[5] : "shown";
    // The mail client of the full run keeps the Maildir at a steady size, as a user does who
    // reads and files mail: the other half is read once this many newer messages have come, and
    // a read message is deleted once this many have come after it.
    const int READ_LATER = 20, KEEP_READ = 40;
    std::vector<std::string> places; // per message: "new\NAME", "cur\NAME:2,S" or "gone\NAME:2,S"
    std::vector<bool> shown;
    std::set<int> unreadOdd, read; // shown odd messages not read yet; read messages still there
    std::streamoff notifiedAt = 0; // how much of the notified file was taken
    auto markRead = [&](int n) {
        std::string base = places[n].substr(4);
        std::string to = "cur\\" + base + ":2,S";
        // Looked for again if the server moved it meanwhile.
        bool moved = false;
        for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
            std::string now = PlaceOf(maildir, base);
            moved = !now.empty() &&
                    MoveFileA((maildir + "\\" + now).c_str(), (maildir + "\\" + to).c_str());
        }
        if (!moved)
            return false;
        places[n] = to;
        read.insert(n);
        return true;
    };
    const std::string pauseFile = stopFile + ".pause";
    const int DELIVERED_IN_A_PAUSE = 3;
    int pausedDeliveries = 0;
    for (int n = 0; !Exists(stopFile); ++n) {
        if (!Exists(pauseFile)) {
            pausedDeliveries = 0;
        } else if (++pausedDeliveries > DELIVERED_IN_A_PAUSE) {
            --n;
            Sleep(200);
            continue;
        }
        char name[96];
        snprintf(name, sizeof name, "%lu.M%dP%lu.soak", static_cast<unsigned long>(time(nullptr)),
                 n, GetCurrentProcessId());
        char message[256];
        snprintf(message, sizeof message,
                 "From: Soak Sender <soak@example.org>\r\nTo: you@example.org\r\n"
                 "Subject: soak %d\r\n\r\nMessage %d of the soak run.\r\n",
                 n, n);
        std::string tmp = maildir + "\\tmp\\" + name;
        if (!WriteFileWhole(tmp, message) ||
            !MoveFileA(tmp.c_str(), (maildir + "\\new\\" + name).c_str()))
            return 3;
        places.push_back(std::string("new\\") + name);
        shown.push_back(false);
        Sleep(200); // a few deliveries a second: most checks find nothing new, some a lot

        if (readMode == "at-once") {
            if (n >= 1 && !markRead(n - 1))
                return 4;
            continue;
        }
        if (readMode != "shown")
            continue;
        // Every other message the notifier has shown is read now, as a mail client would.
        // Binary: in text mode the position told and the one sought disagree by the line ends
        // still buffered, and lines would be skipped, their messages never read.
        std::ifstream in(notifiedFile, std::ios::binary);
        in.seekg(notifiedAt);
        std::string line;
        while (std::getline(in, line) && !in.eof()) {
            notifiedAt = in.tellg();
            int k = -1;
            if (sscanf(line.c_str(), "soak %d", &k) != 1 || k < 0 ||
                k >= static_cast<int>(places.size()) || shown[k])
                continue;
            shown[k] = true;
            if (k % 2 != 0)
                unreadOdd.insert(k);
            else if (!markRead(k))
                return 4;
        }
        while (!unreadOdd.empty() && *unreadOdd.begin() <= n - READ_LATER) {
            if (!markRead(*unreadOdd.begin()))
                return 4;
            unreadOdd.erase(unreadOdd.begin());
        }
        while (!read.empty() && *read.begin() <= n - KEEP_READ) {
            int k = *read.begin();
            std::string now = PlaceOf(maildir, places[k].substr(4, places[k].find(':') - 4));
            if (now.empty() || !DeleteFileA((maildir + "\\" + now).c_str()))
                return 4;
            places[k] = "gone\\" + places[k].substr(4);
            read.erase(read.begin());
        }
    }
    std::ofstream manifest(argv[4]);
    for (const std::string &place : places)
        manifest << place << "\n";
    return manifest.good() ? 0 : 5;
}
