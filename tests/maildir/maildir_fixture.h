// Helpers of the MDMAPI32.DLL tests: the built library loaded with its twelve entry points,
// throwaway Maildirs that receive mail the way delivery agents deliver it, profiles, and a
// fingerprint of a folder tree.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "simple_mapi.h"

// The build tree's MDMAPI32.DLL of this program's kind (32- or 64-bit) as a Windows path.
std::string MdmapiPath();
// Each build's by name: <build>/maildir and <build>/maildir64.
std::string Mdmapi32Path();
std::string Mdmapi64Path();

struct MapiLibrary {
    HMODULE module = nullptr;
    MAPILOGON *Logon = nullptr;
    MAPILOGOFF *Logoff = nullptr;
    MAPISENDMAIL *SendMail = nullptr;
    MAPISENDDOCUMENTS *SendDocuments = nullptr;
    MAPIFINDNEXT *FindNext = nullptr;
    MAPIREADMAIL *ReadMail = nullptr;
    MAPISAVEMAIL *SaveMail = nullptr;
    MAPIDELETEMAIL *DeleteMail = nullptr;
    MAPIFREEBUFFER *FreeBuffer = nullptr;
    MAPIADDRESS *Address = nullptr;
    MAPIDETAILS *Details = nullptr;
    MAPIRESOLVENAME *ResolveName = nullptr;

    // Loads the library (a name or a path); false unless all twelve names resolve.
    bool Load(const std::string &file);
    MapiLibrary() = default;
    ~MapiLibrary();
    MapiLibrary(const MapiLibrary &) = delete;
    MapiLibrary &operator=(const MapiLibrary &) = delete;
};

// A Maildir under the temporary folder, removed with everything in it at the end.
class TempMaildir {
public:
    TempMaildir();
    ~TempMaildir();
    TempMaildir(const TempMaildir &) = delete;
    TempMaildir &operator=(const TempMaildir &) = delete;

    const std::string &Path() const { return path_; }
    // Delivers like a delivery agent: written to tmp/, then renamed into new/ (or into cur/
    // with info, e.g. ":2,S"); returns the path of the file in its place.
    std::string Deliver(const std::string &uniqueName, const std::string &message,
                        const char *curInfo = nullptr);
    // Sets the file's last write time to seconds since 1970.
    static void SetWriteTime(const std::string &file, std::int64_t unixSeconds);

private:
    std::string path_;
};

// A message with the given headers (CRLF) and body.
std::string MakeMessage(const std::string &from, const std::string &subject,
                        const std::string &body = "Hello.\r\n", const std::string &extra = "");

// Stores a profile (HKCU\Software\Kestrune\Maildir MAPI\Profiles\<name>, value Maildir).
void SetProfile(const std::string &name, const std::string &maildir);
void ClearProfiles();
const char *const PROFILES_KEY = "Software\\Kestrune\\Maildir MAPI\\Profiles";

// Every file below root with its relative path, size, write time and a hash of its content.
std::string TreeFingerprint(const std::string &root);

// The envelope index of a Maildir in the user's local application data.
std::string IndexFileFor(const std::string &maildir);

// Every identifier of a walk (flags as for MAPIFindNext), or the failing result code last.
struct WalkResult {
    std::vector<std::string> ids;
    ULONG end = 0; // the result that ended the walk (MAPI_E_NO_MESSAGES when all went well)
};
WalkResult Walk(const MapiLibrary &mapi, LHANDLE session, FLAGS flags);
// MAPILogon of profile as a new session (flags besides); a session made is added to sessions,
// which the fixture ends at its end. The logon's result.
ULONG LogOnInto(const MapiLibrary &mapi, const char *profile, const char *password, FLAGS flags,
                LHANDLE *session, std::vector<LHANDLE> &sessions);

// Runs a program of the prefix and waits for it (two minutes at most); its exit code, or -1.
long RunProgram(const std::string &commandLine);

// Files held open exclusively cannot be read: what is answered then came from the index.
class ExclusiveLocks {
public:
    explicit ExclusiveLocks(const std::vector<std::string> &files);
    ~ExclusiveLocks();
    ExclusiveLocks(const ExclusiveLocks &) = delete;
    ExclusiveLocks &operator=(const ExclusiveLocks &) = delete;
    bool AllHeld() const;

private:
    std::vector<HANDLE> handles_;
};
