#include "mail/inbox_index.h"

#include <cstring>

#include "mail/inbox.h"

namespace {

// FNV-1a: identifiers share long prefixes (the delivery time), so every byte counts.
size_t HashOf(const char *text)
{
    unsigned hash = 2166136261u;
    for (; *text != '\0'; ++text) {
        hash ^= static_cast<unsigned char>(*text);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

InboxEntry *InboxIdIndex::Removed()
{
    // Never an entry's address: a static object of our own.
    static char marker;
    return reinterpret_cast<InboxEntry *>(&marker);
}

void InboxIdIndex::Clear()
{
    std::vector<InboxEntry *>().swap(slots_);
    used_ = 0;
}

size_t InboxIdIndex::SlotOf(const char *messageId) const
{
    const size_t mask = slots_.size() - 1;
    size_t free = slots_.size();
    for (size_t i = HashOf(messageId) & mask;; i = (i + 1) & mask) {
        InboxEntry *e = slots_[i];
        if (e == nullptr)
            return free != slots_.size() ? free : i;
        if (e == Removed()) {
            if (free == slots_.size())
                free = i;
        } else if (strcmp(e->MessageId, messageId) == 0) {
            return i;
        }
    }
}

void InboxIdIndex::Grow()
{
    size_t live = 0;
    for (InboxEntry *e : slots_)
        live += e != nullptr && e != Removed();
    size_t size = 16;
    while (size < (live + 1) * 2)
        size *= 2;
    std::vector<InboxEntry *> old(size, nullptr);
    old.swap(slots_);
    used_ = 0;
    for (InboxEntry *e : old)
        if (e != nullptr && e != Removed()) {
            slots_[SlotOf(e->MessageId)] = e;
            ++used_;
        }
}

void InboxIdIndex::Add(InboxEntry *entry)
{
    if (entry->MessageId == nullptr)
        return;
    // At most three quarters used, so a search always meets an empty slot soon.
    if ((used_ + 1) * 4 > slots_.size() * 3)
        Grow();
    size_t i = SlotOf(entry->MessageId);
    InboxEntry *e = slots_[i];
    if (e != nullptr && e != Removed())
        return;
    used_ += e == nullptr;
    slots_[i] = entry;
}

void InboxIdIndex::Remove(InboxEntry *entry)
{
    if (slots_.empty() || entry->MessageId == nullptr)
        return;
    size_t i = SlotOf(entry->MessageId);
    if (slots_[i] == entry)
        slots_[i] = Removed();
}

InboxEntry *InboxIdIndex::Find(const char *messageId) const
{
    if (slots_.empty())
        return nullptr;
    InboxEntry *e = slots_[SlotOf(messageId)];
    return e != nullptr && e != Removed() ? e : nullptr;
}
