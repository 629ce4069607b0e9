// The index from MessageId to tracked entry that the check keeps beside InboxList: an
// open-addressed table of entry pointers, keyed by the entries' own MessageId texts. A slot is
// one pointer, where a node-based map costs a heap block of several words per message.
#pragma once

#include <cstddef>
#include <vector>

struct InboxEntry;

class InboxIdIndex {
public:
    // Forgets every entry without reading any key (their texts may be gone already).
    void Clear();
    // Adds entry under its MessageId unless an entry of that id is indexed already (the first of
    // equal ids wins, as in a walk from the head). May throw std::bad_alloc, leaving the index as
    // it was.
    void Add(InboxEntry *entry);
    // Takes entry out, if it is the one indexed under its id.
    void Remove(InboxEntry *entry);
    InboxEntry *Find(const char *messageId) const;

private:
    static InboxEntry *Removed();
    size_t SlotOf(const char *messageId) const;
    void Grow();

    std::vector<InboxEntry *> slots_; // null: never used; Removed(): free again
    size_t used_ = 0;                 // slots that are not null
};
