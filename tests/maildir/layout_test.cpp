// Our Simple MAPI records are laid out as the platform's <mapi.h> lays them out, in the 32-bit
// and the 64-bit build alike: other programs hand us their records and read ours, and a field
// of another width (a pointer taken for a ULONG) would move every field after it.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform_layout.h"
#include "simple_mapi.h"

namespace {

TEST(SimpleMapiLayout, OurRecordsAreThePlatformsFieldByField)
{
    struct Case {
        const char *record;
        std::vector<std::size_t> ours;
    } cases[] = {
        {"MapiMessage",
         {sizeof(MapiMessage), offsetof(MapiMessage, ulReserved),
          offsetof(MapiMessage, lpszSubject), offsetof(MapiMessage, lpszNoteText),
          offsetof(MapiMessage, lpszMessageType), offsetof(MapiMessage, lpszDateReceived),
          offsetof(MapiMessage, lpszConversationID), offsetof(MapiMessage, flFlags),
          offsetof(MapiMessage, lpOriginator), offsetof(MapiMessage, nRecipCount),
          offsetof(MapiMessage, lpRecips), offsetof(MapiMessage, nFileCount),
          offsetof(MapiMessage, lpFiles)}},
        {"MapiRecipDesc",
         {sizeof(MapiRecipDesc), offsetof(MapiRecipDesc, ulReserved),
          offsetof(MapiRecipDesc, ulRecipClass), offsetof(MapiRecipDesc, lpszName),
          offsetof(MapiRecipDesc, lpszAddress), offsetof(MapiRecipDesc, ulEIDSize),
          offsetof(MapiRecipDesc, lpEntryID)}},
        {"MapiFileDesc",
         {sizeof(MapiFileDesc), offsetof(MapiFileDesc, ulReserved), offsetof(MapiFileDesc, flFlags),
          offsetof(MapiFileDesc, nPosition), offsetof(MapiFileDesc, lpszPathName),
          offsetof(MapiFileDesc, lpszFileName), offsetof(MapiFileDesc, lpFileType)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlatformLayout(c.record), c.ours) << c.record;
    // Handles are as wide as a pointer.
    EXPECT_EQ(sizeof(void *), sizeof(LHANDLE));
}

} // namespace
