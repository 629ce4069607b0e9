// The one place that knows the kinds of store: the first kind that claims a profile opens it.
#include "store/store.h"

#include "store/imap/imap_open.h"
#include "store/maildir/maildir_open.h"

namespace {

struct StoreKind {
    bool (*claims)(const char *profile); // null: every profile (the last row)
    ULONG (*open)(HWND parent, const char *profile, const char *password, FLAGS flags,
                  std::unique_ptr<MdStore> *store);
};

const StoreKind KINDS[] = {
    {IsImapProfile, OpenImapStore},  // the profile names an IMAP account (ImapServer)
    {nullptr, OpenMaildirStore},     // else a Maildir folder
};

} // namespace

ULONG OpenStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                std::unique_ptr<MdStore> *store)
{
    for (const StoreKind &kind : KINDS)
        if (kind.claims == nullptr || kind.claims(profile))
            return kind.open(parent, profile, password, flags, store);
    return MAPI_E_LOGON_FAILURE;
}
