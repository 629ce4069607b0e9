/*
 * Works on the files of a running test mail server, found through the environment variable
 * QB_IMAP_DIR. Nearly every helper builds its path from ServerDir: one set reads ports and
 * certificate data, the other puts, finds and deletes messages directly in alice's Maildir without
 * speaking IMAP. TestAccount joins the first set into an account ready for a client. TrustedRoot
 * is separate, changing the current user's certificate store in its constructor and undoing that
 * in its destructor.
 */
#include "imap_fixture.h"

#include <cstdlib>
#include <cstring>

#include "build_paths.h"
#include "file_helpers.h"

std::string ServerDir()
{
    const char *dir = getenv("QB_IMAP_DIR");
    return dir != nullptr ? WindowsPath(dir) : std::string();
}

// Returns 0 when the file has no line for the name.
unsigned short ServerPort(const char *name)
{
    std::string text = ReadWholeFile(ServerDir() + "\\ports");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        size_t space = line.find(' ');
        // The whole text before the space must match, so asking for "imap" passes over a line such
        // as "imaps 1993". atoi stops at the first non-digit, so a trailing carriage return does
        // no harm.
        if (space != std::string::npos && line.substr(0, space) == name)
            return static_cast<unsigned short>(atoi(line.c_str() + space + 1));
        pos = end + 1;
    }
    return 0;
}

std::string CertificateSha256Of(const char *name)
{
    std::string hex = ReadWholeFile(ServerDir() + "\\" + name + ".sha256");
    // The line end of the file must go, as the result is used as a pin of bare hex digits.
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    return hex;
}

ImapAccount TestAccount(ImapSecurity security, const char *user, const char *password,
                        const char *pin)
{
    ImapAccount a;
    strcpy(a.host, "localhost");
    a.security = security;
    a.port = ServerPort(security == ImapSecurity::Tls ? "imaps" : "imap");
    a.user = user;
    a.password = password;
    // Three cases: a null pin gives an empty pinSha256, the default "" gives the hash of "good",
    // and other text is used as it stands, which lets a test pin a wrong hash.
    std::string sha = pin != nullptr && pin[0] == '\0' ? CertificateSha256Of("good")
                                                       : std::string(pin ? pin : "");
    snprintf(a.pinSha256, sizeof a.pinSha256, "%s", sha.c_str());
    a.timeoutMs = 10000;
    // The servers are on this computer.
    a.allowPlainPassword = security == ImapSecurity::None;
    return a;
}

std::string AliceFolder(const char *folder)
{
    return ServerDir() + "\\mail\\alice" + (folder[0] ? std::string("\\") + folder : "");
}

void ClearAlice()
{
    // "" stands for INBOX itself. Files in tmp are left alone.
    for (const char *folder : {"", ".Trash", ".Sent"})
        for (const char *sub : {"\\new", "\\cur"}) {
            std::string dir = AliceFolder(folder) + sub;
            for (const std::string &name : FilesIn(dir))
                DeleteFileA((dir + "\\" + name).c_str());
        }
}

std::string DeliverToAlice(const std::string &uniqueName, const std::string &message)
{
    // The message is written in tmp and then renamed into new, so the server never sees a
    // half-written file there. MoveFileA does not overwrite, so a unique name already present in
    // new yields "".
    std::string path = AliceFolder("") + "\\new\\" + uniqueName;
    std::string temp = AliceFolder("") + "\\tmp\\" + uniqueName;
    if (!WriteWholeFile(temp, message) || !MoveFileA(temp.c_str(), path.c_str()))
        return std::string();
    return path;
}

std::string FindAliceMessage(const char *folder, const std::string &uniqueName)
{
    // The server may rename a message by adding to its name. For uniqueName "5.M1" the names
    // "5.M1", "5.M1:2,S" and "5.M1,S=310:2,S" match, while "5.M12" does not.
    for (const char *sub : {"\\cur", "\\new"})
        for (const std::string &name : FilesIn(AliceFolder(folder) + sub))
            if (name.compare(0, uniqueName.size(), uniqueName) == 0 &&
                (name.size() == uniqueName.size() || name[uniqueName.size()] == ':' ||
                 name[uniqueName.size()] == ','))
                return name;
    return std::string();
}

std::string AliceFlags(const char *folder, const std::string &uniqueName)
{
    std::string name = FindAliceMessage(folder, uniqueName);
    // "5.M1:2,FS" gives "FS". A name without ":2,", as a fresh delivery has, gives "".
    size_t info = name.find(":2,");
    return info == std::string::npos ? std::string() : name.substr(info + 3);
}

namespace {

// The registry store itself: under Wine the system store "Root" takes a certificate but does
// not keep it. A registry store writes its changes when it is closed.
HCERTSTORE OpenUserRoot()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                         "Root");
}

} // namespace

TrustedRoot::TrustedRoot(const char *name)
{
    // The bytes are kept for the destructor, which needs them to find the same certificate again.
    der_ = ReadWholeFile(ServerDir() + "\\" + name + ".der");
    HCERTSTORE store = OpenUserRoot();
    if (store == nullptr)
        return;
    added_ = !der_.empty() &&
             CertAddEncodedCertificateToStore(
                 store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der_.data()),
                 static_cast<DWORD>(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
}

TrustedRoot::~TrustedRoot()
{
    if (!added_)
        return;
    HCERTSTORE store = OpenUserRoot();
    if (store == nullptr)
        return;
    // The store was closed after adding, so no handle to the entry remains. A context rebuilt from
    // the kept bytes serves as the search key for exactly this certificate.
    PCCERT_CONTEXT cert =
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der_.data()),
                                     static_cast<DWORD>(der_.size()));
    PCCERT_CONTEXT found = cert != nullptr
                               ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                            CERT_FIND_EXISTING, cert, nullptr)
                               : nullptr;
    if (found != nullptr)
        CertDeleteCertificateFromStore(found); // frees found
    if (cert != nullptr)
        CertFreeCertificateContext(cert);
    CertCloseStore(store, 0);
}
