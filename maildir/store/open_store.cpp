// The one place that knows the kinds of store: the first kind that claims a profile opens it.
#include "store/store.h"

#include "store/imap/imap_open.h"
#include "store/joined/joined_open.h"
#include "store/maildir/maildir_open.h"

namespace {

ULONG OpenJoined(HWND parent, const char *profile, const char *password, FLAGS flags,
                 std::unique_ptr<MdStore> *store);

struct StoreKind {
    bool (*claims)(const char *profile); // null: every profile (the last row)
    ULONG (*open)
    (HWND parent, const char *profile, const char *password, FLAGS flags,
     std::unique_ptr<MdStore> *store);
};

const StoreKind KINDS[] = {
    {IsJoinedProfile, OpenJoined},  // the profile lists other profiles (Mailboxes)
    {IsImapProfile, OpenImapStore}, // the profile names an IMAP account (ImapServer)
    {nullptr, OpenMaildirStore},    // else a Maildir folder
};

// A mailbox of a joined profile opens as its own kind; the joined kind is not one of them
// (the joined store refuses such a name before it gets here).
ULONG OpenPart(HWND parent, const char *profile, const char *password, FLAGS flags,
               std::unique_ptr<MdStore> *store)
{
    for (const StoreKind &kind : KINDS)
        if (kind.open != OpenJoined && (kind.claims == nullptr || kind.claims(profile)))
            return kind.open(parent, profile, password, flags, store);
    return MAPI_E_LOGON_FAILURE;
}

ULONG OpenJoined(HWND parent, const char *profile, const char *password, FLAGS flags,
                 std::unique_ptr<MdStore> *store)
{
    return OpenJoinedStore(parent, profile, password, flags, OpenPart, store);
}

} // namespace

ULONG OpenStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                std::unique_ptr<MdStore> *store)
{
    for (const StoreKind &kind : KINDS)
        if (kind.claims == nullptr || kind.claims(profile))
            return kind.open(parent, profile, password, flags, store);
    return MAPI_E_LOGON_FAILURE;
}
