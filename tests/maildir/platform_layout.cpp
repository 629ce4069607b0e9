/*
 * Reports how the compiler lays out three Simple MAPI records from the platform's header. The
 * numbers come from sizeof and offsetof, so they follow the pointer size and packing of the build
 * they are compiled into.
 */
#include "platform_layout.h"

#include <windows.h>
#include <mapi.h>

#include <cstddef>

std::vector<std::size_t> PlatformLayout(const std::string &record)
{
    // The size takes index 0, so the offset of the first field, always 0, stands at index 1.
    if (record == "MapiMessage")
        return {sizeof(MapiMessage),
                offsetof(MapiMessage, ulReserved),
                offsetof(MapiMessage, lpszSubject),
                offsetof(MapiMessage, lpszNoteText),
                offsetof(MapiMessage, lpszMessageType),
                offsetof(MapiMessage, lpszDateReceived),
                offsetof(MapiMessage, lpszConversationID),
                offsetof(MapiMessage, flFlags),
                offsetof(MapiMessage, lpOriginator),
                offsetof(MapiMessage, nRecipCount),
                offsetof(MapiMessage, lpRecips),
                offsetof(MapiMessage, nFileCount),
                offsetof(MapiMessage, lpFiles)};
    if (record == "MapiRecipDesc")
        return {sizeof(MapiRecipDesc),
                offsetof(MapiRecipDesc, ulReserved),
                offsetof(MapiRecipDesc, ulRecipClass),
                offsetof(MapiRecipDesc, lpszName),
                offsetof(MapiRecipDesc, lpszAddress),
                offsetof(MapiRecipDesc, ulEIDSize),
                offsetof(MapiRecipDesc, lpEntryID)};
    // In a 32-bit build the six fields take 4 bytes each, which gives 24, 0, 4, 8, 12, 16, 20.
    if (record == "MapiFileDesc")
        return {sizeof(MapiFileDesc),
                offsetof(MapiFileDesc, ulReserved),
                offsetof(MapiFileDesc, flFlags),
                offsetof(MapiFileDesc, nPosition),
                offsetof(MapiFileDesc, lpszPathName),
                offsetof(MapiFileDesc, lpszFileName),
                offsetof(MapiFileDesc, lpFileType)};
    return {};
}
