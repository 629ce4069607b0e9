// What only the tests and the benchmark use of the list: its allocator, the reference walk,
// and a fresh start.
#pragma once

#include <cstddef>

#include "mail/inbox.h"

// How entries and identifier copies are allocated (calloc's contract); tests replace it to
// exercise running out of memory.
extern void *(*InboxAllocate)(size_t count, size_t size);

// The plain walk along Next, the reference the index must agree with.
InboxEntry *FindInboxEntryLinear(InboxEntry *first, const char *messageId);

// Releases every entry and empties the list. The notifier keeps its entries to the end of the
// process; this is for starting afresh (tests, the benchmark).
void ReleaseInboxList();
