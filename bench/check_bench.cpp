// How a check for new mail scales with the number of unread messages: the check as built
// (identifier lookups through the index) against the same walk with the plain list walk per
// message, over one fake Inbox, side by side. Usage: check_bench [messages] [checks].
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fakes/fake_mapi_control.h"
#include "mail/inbox.h"
#include "mail/inbox_testing.h"
#include "mail/new_mail_listener.h"
#include "notify/check_notifications.h"
#include "mail/mapi_binding.h"
#include "settings/settings.h"

namespace {

template <typename Function>
Function *Resolve(HMODULE module, const char *name)
{
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string FakeLibraryPath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = strrchr(path, '\\');
    if (slash != nullptr)
        *slash = '\0';
    return std::string(path) + "\\..\\tests\\mail\\qbfakemapi.dll";
}

double Seconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The check's walk with the lookup done by walking the list for every message.
void LinearWalk()
{
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    char id[MAPI_LONG_MSGID_SIZE];
    while (MapiEntryPoints.MAPIFindNext(MapiSession, 0, nullptr, seed,
                                        MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id) == 0) {
        lpMapiMessage message = nullptr;
        if (MapiEntryPoints.MAPIReadMail(MapiSession, 0, id, MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0,
                                         &message) == 0)
            MapiEntryPoints.MAPIFreeBuffer(message);
        InboxEntry *entry = FindInboxEntryLinear(InboxList, id);
        if (entry != nullptr && entry->State != Dismissed)
            entry->State = strcmp(entry->ArrivedAt, AppSettings.LastInbox) < 0 ? OldUnread : New;
        memcpy(seed, id, sizeof seed);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int messages = argc > 1 ? atoi(argv[1]) : 10000;
    int checks = argc > 2 ? atoi(argv[2]) : 3;
    if (messages < 1 || checks < 1) {
        fprintf(stderr, "usage: check_bench [messages] [checks]\n");
        return 2;
    }

    AppSettings = DefaultSettings();
    AppSettings.Audio = 0; // no beeps while measuring
    AppSettings.PlayMediaFile = 0;
    AppSettings.DisplayEnvelope = 0;
    std::string library = FakeLibraryPath();
    lstrcpynA(AppSettings.MapiDLL, library.c_str(), MAPIDLL_SIZE);
    HMODULE fake = LoadLibraryA(library.c_str());
    if (fake == nullptr || BindMapi() != BIND_OK || !LogOnMapi(nullptr)) {
        fprintf(stderr, "cannot use the fake MAPI library %s\n", library.c_str());
        return 1;
    }
    Resolve<FAKEMAPI_SETLOGGING>(fake, "FakeMapi_SetLogging")(FALSE);
    auto add = Resolve<FAKEMAPI_ADDMESSAGE>(fake, "FakeMapi_AddMessage");
    for (int i = 0; i < messages; ++i) {
        std::string id = "<" + std::to_string(1000000 + i) + ".quillbell-bench@example.org>";
        add(id.c_str(), "Some Author", "Some subject line", "1996/03/28 10:15", 0, TRUE);
    }

    CheckListener = &NotificationListener; // as the notifier's main window does
    CheckForNewMail(nullptr, false);       // the first check fills the list
    if (UnreadCount != messages) {
        fprintf(stderr, "the first check tracked %ld of %d messages\n", UnreadCount, messages);
        return 1;
    }

    double start = Seconds();
    for (int i = 0; i < checks; ++i)
        CheckForNewMail(nullptr, false);
    double indexed = (Seconds() - start) / checks;

    start = Seconds();
    for (int i = 0; i < checks; ++i)
        LinearWalk();
    double linear = (Seconds() - start) / checks;

    printf("unread messages: %d, checks: %d\n", messages, checks);
    printf("check with the index:     %10.2f ms\n", indexed * 1000);
    printf("walk with linear lookups: %10.2f ms\n", linear * 1000);
    printf("linear / indexed:         %10.1f\n", indexed > 0 ? linear / indexed : 0.0);

    ReleaseInboxList();
    LogOffMapi(nullptr);
    UnbindMapi();
    FreeLibrary(fake);
    return 0;
}
