// The records a listing and the envelope cache keep their texts in: names and envelopes end to
// end in one block, found again by offsets that must stay right as files come and go.
#include "store_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t WRITTEN_2023 = 133500000000000000ULL; // a FILETIME in 2023

TEST(Listing, TakesMessageNamesOnly)
{
    // The id is the name up to ":2,", and only an S among the flags after it means read, so F
    // alone leaves the message unread. A name that is nothing but flags has no id and is refused.
    struct {
        std::string name;
        bool taken;
        std::string id;
        bool unread;
    } cases[] = {
        {"1700000000.M1P2.host", true, "1700000000.M1P2.host", true},
        {"1700000001.M1P2.host:2,RS", true, "1700000001.M1P2.host", false},
        {"1700000002.M1P2.host:2,F", true, "1700000002.M1P2.host", true},
        {".hidden", false, "", false},
        {"CON", false, "", false},
        {"a\\b", false, "", false},
        {"a/b", false, "", false},
        {":2,S", false, "", false},
        {"", false, "", false},
        {std::string(70000, 'x'), false, "", false},
    };
    MdFolderListing listing;
    for (const auto &c : cases) {
        size_t before = listing.files.size();
        // A failure shows the length, since one of the names has 70000 characters.
        EXPECT_EQ(c.taken, AddMessageFile(listing, c.name, 42, WRITTEN_2023)) << c.name.size();
        // A refused name must not leave a half-made entry behind.
        ASSERT_EQ(before + (c.taken ? 1 : 0), listing.files.size());
        if (!c.taken)
            continue;
        const MdMessageFile &file = listing.files.back();
        EXPECT_EQ(c.name, listing.NameOf(file));
        EXPECT_EQ(c.id, listing.IdOf(file));
        EXPECT_EQ(c.unread, file.unread) << c.name;
        EXPECT_EQ(42u, file.size);
    }
    // The digits before the first dot are the delivery time in seconds and win over the file's own
    // time.
    EXPECT_EQ(1700000001, listing.files[1].deliveryTime);
    // A name without a time takes the file's.
    ASSERT_TRUE(AddMessageFile(listing, "notime.host", 1, WRITTEN_2023));
    EXPECT_EQ(FileTimeToUnix(WRITTEN_2023), listing.files.back().deliveryTime);
}

// Taking out the first and third names moves the bytes of the others: the second name goes from
// offset 12 to 0 and the fourth from 34 to 9. If the offsets were not corrected, NameOf and IdOf
// would return pieces of the wrong names.
TEST(Listing, RemovingFilesKeepsTheOthersNamesRight)
{
    MdFolderListing listing;
    const std::vector<std::string> names = {"1.a.host:2,S", "2.bb.host", "3.ccc.host:2,",
                                            "4.dddd.host"};
    for (const std::string &name : names)
        ASSERT_TRUE(AddMessageFile(listing, name, 1, WRITTEN_2023));
    RemoveMessageFiles(listing, [](std::string_view name) {
        return name == "1.a.host:2,S" || name == "3.ccc.host:2,";
    });
    ASSERT_EQ(2u, listing.files.size());
    EXPECT_EQ("2.bb.host", listing.NameOf(listing.files[0]));
    EXPECT_EQ("4.dddd.host", listing.NameOf(listing.files[1]));
    EXPECT_EQ("4.dddd.host", listing.IdOf(listing.files[1]));
    EXPECT_EQ("2.bb.host4.dddd.host", listing.names); // the removed names' bytes are gone
    // A name added now must get its offset from the shortened block. Its flag part is empty, yet
    // it is still cut from the id.
    ASSERT_TRUE(AddMessageFile(listing, "5.e.host:2,", 1, WRITTEN_2023));
    EXPECT_EQ("5.e.host", listing.IdOf(listing.files[2]));
}

// The address and file count are derived from the arguments, so a test can work out again what
// each envelope should hold.
MdEnvelope EnvelopeOf(const std::string &author, const std::string &subject, std::uint64_t size)
{
    MdEnvelope envelope;
    envelope.author = author;
    envelope.authorAddress = author + "@example.org";
    envelope.subject = subject;
    envelope.size = size;
    envelope.fileCount = static_cast<std::uint32_t>(size % 3);
    return envelope;
}

TEST(EnvelopeStore, CompactingKeepsEveryLiveEnvelopeWhole)
{
    MdEnvelopeStore store;
    std::vector<std::uint32_t> at;
    // Each subject is seven characters longer than the one before, starting from an empty one, so
    // an offset or length taken from the wrong record shows.
    for (int i = 0; i < 8; ++i)
        at.push_back(store.Add("id" + std::to_string(i),
                               EnvelopeOf("author" + std::to_string(i),
                                          std::string(static_cast<size_t>(i) * 7, 's'),
                                          static_cast<std::uint64_t>(i))));
    // Dropping one is not worth moving the rest yet.
    store.Drop(at[0]);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
    // Compact reports each record it moves by old and new index, which lets a holder of indexes
    // correct them.
    auto record = [&](std::uint32_t from, std::uint32_t to) { moves.emplace_back(from, to); };
    store.Compact(record);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(8u, store.records.size());
    for (int i : {2, 3, 5})
        store.Drop(at[static_cast<size_t>(i)]);
    // If a second drop of the same record were counted again, the store would believe it had fewer
    // live records than it has.
    store.Drop(at[2]); // twice counts once
    store.Compact(record);
    ASSERT_EQ(4u, store.records.size());
    // With 0, 2, 3 and 5 dropped, the remaining four close up in their old order, so 4 becomes 1
    // and 7 becomes 3.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {1, 0}, {4, 1}, {6, 2}, {7, 3}};
    EXPECT_EQ(expected, moves);
    // The old index is also the number each envelope was made with, so it tells what must now be
    // found at the new one.
    for (const auto &move : moves) {
        const MdEnvelopeRecord &kept = store.records[move.second];
        const std::string n = std::to_string(move.first);
        EXPECT_EQ("id" + n, store.Id(kept));
        EXPECT_EQ("author" + n, store.Author(kept));
        EXPECT_EQ("author" + n + "@example.org", store.Address(kept));
        EXPECT_EQ(std::string(move.first * 7, 's'), store.Subject(kept));
        EXPECT_EQ(move.first, kept.size);
        EXPECT_EQ(move.first % 3, kept.fileCount);
    }
    // The lengths of the remaining texts must add up to the whole block, which proves that no
    // bytes of dropped envelopes are left in between.
    size_t live = 0;
    for (const MdEnvelopeRecord &kept : store.records)
        live += kept.idLength + kept.authorLength + kept.addressLength + kept.subjectLength;
    EXPECT_EQ(live, store.texts.size());
    // Added after a compaction, found as added.
    std::uint32_t late = store.Add("late", EnvelopeOf("someone", "later", 9));
    EXPECT_EQ("late", store.Id(store.records[late]));
    EXPECT_EQ("later", store.Subject(store.records[late]));
}

} // namespace
