// MDMAPI32.DLL over Maildirs that others shaped: names that look like our identifiers or like
// devices, paths longer than MAX_PATH, index files made up by hand, the read state and Trash
// as other mail tools keep them, profiles and buffers that are not what they seem.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <set>

#include "registry_helpers.h"
#include "session_fixture.h"

namespace {

using HostileStoreTest = SessionTest;

// FNV-1a with 64 bits: each byte is mixed in by XOR before the multiplication, which wraps modulo
// 2^64. Reading the bytes as unsigned keeps those from 0x80 up from being sign-extended. An empty
// text gives the starting value.
std::uint64_t Fnv64(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// What the short identifier of a long name used to be: a prefix, '~' and the hash.
std::string FormerShortForm(const std::string &id, size_t limit)
{
    // Sixteen digits and the terminating null. The whole result is limit - 1 characters for a long
    // id: with a limit of 64, that is 46 of prefix, the '~' and 16 digits, which leaves room for a
    // null. A limit below 18 would wrap the unsigned subtraction.
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv64(id)));
    return id.substr(0, limit - 1 - 17) + "~" + hex;
}

TEST_F(HostileStoreTest, IdentifiersAreUniqueAndLeadBackToTheirOwnMessage)
{
    // 16 characters and 200 more make 216, too long to serve as a short identifier unchanged.
    std::string longName = "1000000001.M1P1." + std::string(200, 'h');
    box.Deliver(longName, MakeMessage("a@x", "the long one"));
    // Another file bears exactly the name a short identifier of the long one could have.
    box.Deliver(FormerShortForm(longName, MAPI_SHORT_MSGID_SIZE), MakeMessage("b@x", "look-alike"));
    box.Deliver("1000000003.M3P1.host", MakeMessage("c@x", "third"));
    LHANDLE session = LogOn();

    // Without MAPI_LONG_MSGID the library has to shorten the long name, which is where it could
    // meet the look-alike. The same three messages must come out in both forms.
    for (FLAGS flags : {FLAGS(0), FLAGS(MAPI_LONG_MSGID)}) {
        SCOPED_TRACE(flags);
        WalkResult walk = Walk(mapi, session, flags | MAPI_UNREAD_ONLY);
        EXPECT_EQ(MAPI_E_NO_MESSAGES, walk.end);
        ASSERT_EQ(3u, walk.ids.size());
        // Being a set, it reaches three subjects only if no two identifiers lead to the same
        // message.
        std::set<std::string> subjects;
        for (const std::string &id : walk.ids) {
            ULONG rc = 0;
            subjects.insert(SubjectOf(session, id, &rc));
            EXPECT_EQ(SUCCESS_SUCCESS, rc) << id;
        }
        EXPECT_EQ((std::set<std::string>{"the long one", "look-alike", "third"}), subjects);
    }

    // Deleting by the long message's identifier moves that message and no other.
    WalkResult walk = Walk(mapi, session, MAPI_UNREAD_ONLY);
    ASSERT_EQ(3u, walk.ids.size());
    // The identifier is found by its subject, so the test assumes nothing about how the library
    // shortens names.
    std::string longId;
    for (const std::string &id : walk.ids)
        if (SubjectOf(session, id) == "the long one")
            longId = id;
    ASSERT_FALSE(longId.empty());
    EXPECT_EQ(SUCCESS_SUCCESS,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>(longId.c_str()), 0, 0));
    // The message keeps its full name in Trash, not the short identifier, and lies in new because
    // it was unread.
    EXPECT_EQ((std::vector<std::string>{longName}), FilesIn(box.Path() + "\\.Trash\\new"));
    EXPECT_EQ(2u, FilesIn(box.Path() + "\\new").size());
}

// An envelope index as the library writes it, made by hand: one entry and no listings.
struct MadeIndexEntry {
    std::string id;
    std::uint64_t size = 0;
    // A FILETIME joined into one number, the high half in the upper 32 bits.
    std::uint64_t writeTime = 0;
    std::uint32_t fileCount = 0;
    std::string author, address, subject;
};

// Writes the low byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
void PutWord(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}
// The low half goes first, so the eight bytes are in little-endian order as a whole.
void PutLong(std::string &out, std::uint64_t value)
{
    PutWord(out, static_cast<std::uint32_t>(value));
    PutWord(out, static_cast<std::uint32_t>(value >> 32));
}
// The length stands in front and no null follows; an empty text is four zero bytes.
void PutText(std::string &out, const std::string &text)
{
    PutWord(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Builds the payload first, because the header in front of it states its size and checksum. The
// stated count is written as given and need not agree with the number of entries, which is what
// lets a test lie about it.
std::string MakeIndex(const std::string &root, const std::vector<MadeIndexEntry> &entries,
                      std::uint32_t statedCount)
{
    std::string payload;
    PutText(payload, root);
    for (const MadeIndexEntry &e : entries) {
        PutText(payload, e.id);
        PutLong(payload, e.size);
        PutLong(payload, e.writeTime);
        PutWord(payload, e.fileCount);
        PutText(payload, e.author);
        PutText(payload, e.address);
        PutText(payload, e.subject);
    }
    // The payload ends with two records of twelve bytes, one for each folder.
    for (int folder = 0; folder < 2; ++folder) {
        PutLong(payload, 0);
        PutWord(payload, 0xFFFFFFFFu); // no listing kept
    }
    // FNV-1a with 32 bits over the payload alone. The header lies outside it, so a false entry
    // count leaves the checksum sound, while a false attachment count is included in it.
    std::uint32_t checksum = 2166136261u;
    for (unsigned char c : payload) {
        checksum ^= c;
        checksum *= 16777619u;
    }
    // The header takes 24 bytes: four letters and five words. The code page is asked for at run
    // time so that the index suits the machine the test runs on.
    std::string content = "MDIX";
    PutWord(content, 2);
    PutWord(content, GetACP());
    PutWord(content, statedCount);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    PutWord(content, checksum);
    return content + payload;
}

TEST_F(HostileStoreTest, AnIndexWithASoundChecksumButAbsurdCountsIsNotBelieved)
{
    std::string file = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "real subject"));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data));
    MadeIndexEntry entry;
    entry.id = "1000000001.M1P1.host";
    // Size and write time are taken from the real file, so that the entry matches it and the count
    // under test is what is wrong. The low half of the size is enough for a file this small.
    entry.size = data.nFileSizeLow;
    entry.writeTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                      data.ftLastWriteTime.dwLowDateTime;
    entry.author = entry.address = "a@x";
    entry.subject = "made-up subject";

    // One number is absurd at a time: the first three cases state one entry truthfully, and the
    // last two keep the attachment count at 0.
    struct Case {
        const char *what;
        std::uint32_t fileCount;
        std::uint32_t statedCount;
    } cases[] = {
        {"attachment count near 2^31", 0x7FFFFFFFu, 1},
        {"attachment count of all ones", 0xFFFFFFFFu, 1},
        {"more attachments than a message can hold", 5000, 1},
        {"entry count of all ones", 0, 0xFFFFFFFFu},
        {"entry count far beyond the file", 0, 50000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        entry.fileCount = c.fileCount;
        // Written anew before each logon, since the session of the case before may have left an
        // index of its own.
        ASSERT_TRUE(
            WriteWholeFile(IndexFileFor(Root()), MakeIndex(Root(), {entry}, c.statedCount)));
        LHANDLE session = LogOn();
        ASSERT_NE(0u, session);
        WalkResult walk = Walk(mapi, session, UNREAD_LONG);
        ASSERT_EQ(1u, walk.ids.size());
        ULONG rc = 0;
        lpMapiMessage message = Read(session, walk.ids[0], ENVELOPE_PEEK, &rc);
        ASSERT_EQ(SUCCESS_SUCCESS, rc);
        ASSERT_NE(nullptr, message);
        // The real message has no attachments, so another number here would have come from the
        // index.
        EXPECT_EQ(0u, message->nFileCount);
        EXPECT_STREQ("real subject", message->lpszSubject) << "read from the file, not the index";
        mapi.FreeBuffer(message);
        LogOff(session);
    }
    // The made-up index itself is sound: within bounds it is believed.
    entry.fileCount = 3;
    // Without this check the cases above would also pass if MakeIndex wrote a form the library
    // refuses altogether.
    ASSERT_TRUE(WriteWholeFile(IndexFileFor(Root()), MakeIndex(Root(), {entry}, 1)));
    LHANDLE session = LogOn();
    Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ("made-up subject", SubjectOf(session, "1000000001.M1P1.host"));
}

TEST_F(HostileStoreTest, DeviceNamesAreNeverOpenedAndNothingIsDeletedThatWasNot)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "the only message"));
    // In ordinary paths Windows may take such names for devices, whatever their case and even with
    // an extension, so the files are made and looked for with the verbatim helpers. The list mixes
    // bare names, extensions and both separators before the Maildir info.
    const char *devices[] = {"new\\NUL", "new\\COM2", "new\\lpt1.1000000002", "cur\\AUX:2,",
                             "cur\\con.1000000003;2,"};
    for (const char *name : devices)
        ASSERT_TRUE(WriteVerbatim(box.Path() + "\\" + name, MakeMessage("d@x", "device"))) << name;
    LHANDLE session = LogOn();
    // The two files in cur have no S flag and would count as unread, so both listings could show
    // them.
    for (FLAGS flags : {UNREAD_LONG, FLAGS(MAPI_LONG_MSGID)})
        EXPECT_EQ((std::vector<std::string>{"1000000001.M1P1.host"}),
                  Walk(mapi, session, flags).ids);
    // These are the names above without their info, as identifiers would be: "con.1000000003;2,"
    // becomes "con.1000000003". Knowing the name must not help, neither for reading nor for
    // deleting.
    for (const char *id : {"NUL", "COM2", "lpt1.1000000002", "AUX", "con.1000000003"}) {
        ULONG rc = 0;
        SubjectOf(session, id, &rc);
        EXPECT_EQ(MAPI_E_INVALID_MESSAGE, rc) << id;
        EXPECT_EQ(MAPI_E_INVALID_MESSAGE, mapi.DeleteMail(session, 0, const_cast<LPSTR>(id), 0, 0))
            << id;
    }
    for (const char *name : devices)
        EXPECT_TRUE(ExistsVerbatim(box.Path() + "\\" + name)) << name;
    EXPECT_TRUE(FilesIn(box.Path() + "\\.Trash\\new").empty());
}

TEST_F(HostileStoreTest, AMessageWhosePathIsLongerThanMaxPathIsReadMarkedAndDeleted)
{
    // A name of 230 characters puts the path well past MAX_PATH.
    std::string name = "1000000001.M1P1." + std::string(230 - 16, 'n');
    // The 5 stands for "\new\". With a name of 230 characters, the folder needs more than 25 to
    // pass MAX_PATH, which is 260.
    ASSERT_GT(box.Path().size() + 5 + name.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(WriteVerbatim(box.Path() + "\\new\\" + name, MakeMessage("a@x", "far away")));
    box.Deliver("1000000002.M2P1.host", MakeMessage("b@x", "near"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ((std::vector<std::string>{name, "1000000002.M2P1.host"}), walk.ids);
    EXPECT_EQ("far away", SubjectOf(session, name));

    // Without MAPI_PEEK the reading also marks the message, which moves it to cur and makes its
    // long path four characters longer.
    lpMapiMessage message = Read(session, name, 0);
    ASSERT_NE(nullptr, message);
    EXPECT_STREQ("Hello.\r\n", message->lpszNoteText);
    mapi.FreeBuffer(message);
    EXPECT_EQ((std::vector<std::string>{name + ":2,S"}), NamesVerbatim(box.Path() + "\\cur"));
    EXPECT_EQ((std::vector<std::string>{"1000000002.M2P1.host"}),
              Walk(mapi, session, UNREAD_LONG).ids);

    EXPECT_EQ(SUCCESS_SUCCESS, mapi.DeleteMail(session, 0, const_cast<LPSTR>(name.c_str()), 0, 0));
    EXPECT_TRUE(NamesVerbatim(box.Path() + "\\cur").empty());
    // The S flag travels along, so the message lands in cur of the Trash and not in new.
    EXPECT_EQ((std::vector<std::string>{name + ":2,S"}),
              NamesVerbatim(box.Path() + "\\.Trash\\cur"));
}

TEST_F(HostileStoreTest, ReadStateIsTheInfoWhereverTheFileLies)
{
    // mblaze's mflag -S and doveadm mark read in place: new/NAME:2,S is a read message.
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "read in place"));
    // Renamed after delivery, because Deliver puts a message without info into new under its plain
    // name.
    ASSERT_TRUE(MoveFileA((box.Path() + "\\new\\1000000001.M1P1.host").c_str(),
                          (box.Path() + "\\new\\1000000001.M1P1.host:2,S").c_str()));
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "flagged in new"));
    // The semicolon stands in for the colon before the info and has to be understood as well.
    ASSERT_TRUE(MoveFileA((box.Path() + "\\new\\1000000002.M2P1.host").c_str(),
                          (box.Path() + "\\new\\1000000002.M2P1.host;2,F").c_str()));
    box.Deliver("1000000003.M3P1.host", MakeMessage("a@x", "plain new"));
    box.Deliver("1000000004.M4P1.host", MakeMessage("a@x", "seen in cur"), ":2,S");
    box.Deliver("1000000005.M5P1.host", MakeMessage("a@x", "unseen in cur"), ":2,");
    LHANDLE session = LogOn();
    // The S flag alone decides: the second has F but no S, the third has no info and the fifth has
    // empty flags. The first lies in new but has S, so it is missing here.
    EXPECT_EQ((std::vector<std::string>{"1000000002.M2P1.host", "1000000003.M3P1.host",
                                        "1000000005.M5P1.host"}),
              Walk(mapi, session, UNREAD_LONG).ids);
    EXPECT_EQ(5u, Walk(mapi, session, MAPI_LONG_MSGID).ids.size());
    lpMapiMessage message = Read(session, "1000000001.M1P1.host", ENVELOPE_PEEK);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(0u, message->flFlags & MAPI_UNREAD);
    mapi.FreeBuffer(message);

    // Reading the flagged one marks it the Maildir way: into cur/ with S added to its flags.
    mapi.FreeBuffer(Read(session, "1000000002.M2P1.host", 0));
    // The separator found in the name is kept, and S goes behind F because Maildir flags stand in
    // ASCII order.
    EXPECT_TRUE(FileExists(box.Path() + "\\cur\\1000000002.M2P1.host;2,FS"));
    EXPECT_TRUE(FileExists(box.Path() + "\\new\\1000000001.M1P1.host:2,S")) << "left where it is";
}

TEST_F(HostileStoreTest, DeleteIntoATrashThatHoldsTheSameUniqueNameGivesANameOfItsOwn)
{
    // Another client deleted a copy of this message before, with other flags.
    std::string trash = box.Path() + "\\.Trash";
    CreateDirectoryA(trash.c_str(), nullptr);
    ASSERT_TRUE(MakeMaildirFolders(trash));
    // Both clashes cross folders: this copy is in cur while its namesake comes from new, and the
    // next is the other way round. Comparing full file names within one folder would find neither.
    ASSERT_TRUE(WriteWholeFile(trash + "\\cur\\1000000001.M1P1.host:2,ST", "the older copy"));
    ASSERT_TRUE(WriteWholeFile(trash + "\\new\\1000000002.M2P1.host", "another older copy"));
    std::string first = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "deleted now"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "also deleted"), ":2,S");
    // Read beforehand, since the deletion moves the file away from this path.
    std::string firstContent = ReadWholeFile(first);
    LHANDLE session = LogOn();
    for (const char *id : {"1000000001.M1P1.host", "1000000002.M2P1.host"})
        EXPECT_EQ(SUCCESS_SUCCESS, mapi.DeleteMail(session, 0, const_cast<LPSTR>(id), 0, 0)) << id;

    // A multiset keeps duplicates, so its size counts the files, and the set made from it below
    // counts the different names.
    std::multiset<std::string> ids;
    std::vector<std::string> contents;
    for (const char *sub : {"\\new", "\\cur"})
        for (const std::string &name : FilesIn(trash + sub)) {
            // Cuts the info off at its separator: "1000000001.M1P1.host:2,ST" counts as
            // "1000000001.M1P1.host". A name without info stays whole.
            ids.insert(name.substr(0, name.find_first_of(":;!")));
            contents.push_back(ReadWholeFile(trash + sub + "\\" + name));
        }
    EXPECT_EQ(4u, ids.size());
    EXPECT_EQ(4u, std::set<std::string>(ids.begin(), ids.end()).size())
        << "unique names stay unique";
    // Both texts of the first pair must survive; a move that replaced the older file would lose
    // one.
    EXPECT_NE(contents.end(), std::find(contents.begin(), contents.end(), firstContent));
    EXPECT_NE(contents.end(), std::find(contents.begin(), contents.end(), "the older copy"));
    EXPECT_TRUE(FilesIn(box.Path() + "\\new").empty());
    EXPECT_TRUE(FilesIn(box.Path() + "\\cur").empty());
}

TEST_F(HostileStoreTest, ADefaultProfileNameLongerThanAProfileNameIsRefused)
{
    // 128 characters is the longest name that fits; the cases below have 129 and 3000.
    const std::string named(128, 'p');
    // Both profiles are usable on purpose. Cutting the 129 characters to 128 would find this one,
    // and falling back would find Default, so either shortcut would turn the expected failure into
    // a logon.
    SetProfile(named, box.Path());
    SetProfile("Default", box.Path());
    const char *settings = "Software\\Kestrune\\Maildir MAPI";
    for (const std::string &chosen : {named + "x", std::string(3000, 'q')}) {
        SCOPED_TRACE(chosen.size());
        ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, settings, "DefaultProfile", REG_SZ,
                                  chosen.c_str(), static_cast<DWORD>(chosen.size() + 1)));
        // Null and the empty name both ask for the default profile.
        for (LPSTR profile : {static_cast<LPSTR>(nullptr), const_cast<LPSTR>("")}) {
            LHANDLE session = 0;
            EXPECT_EQ(MAPI_E_LOGON_FAILURE,
                      mapi.Logon(0, profile, nullptr, MAPI_NEW_SESSION, 0, &session));
            EXPECT_EQ(0u, session);
            if (session != 0)
                sessions.push_back(session);
        }
    }
    // A name that fits still names its profile.
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, settings, "DefaultProfile", REG_SZ, named.c_str(),
                              static_cast<DWORD>(named.size() + 1)));
    LHANDLE session = 0;
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.Logon(0, nullptr, nullptr, MAPI_NEW_SESSION, 0, &session));
    if (session != 0)
        sessions.push_back(session);
}

TEST_F(HostileStoreTest, FreeBufferAcceptsOnlyTheLibrarysOwnBlocks)
{
    HANDLE heap = GetProcessHeap();
    // The caller's own zeroed heap block, passed one pointer in as a message would be.
    auto *mine = static_cast<char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 256));
    ASSERT_NE(nullptr, mine);
    // The zeroed bytes in front of this pointer are readable, so a header looked for there is
    // found to be wrong and the call has to answer with an error.
    EXPECT_EQ(MAPI_E_FAILURE, mapi.FreeBuffer(mine + sizeof(void *)));
    EXPECT_TRUE(HeapValidate(heap, 0, mine)) << "the caller's block is still the caller's";
    // Zeroed again in case the first call left a mark in the block; a second attempt must be
    // refused too.
    memset(mine, 0, 256);
    EXPECT_EQ(MAPI_E_FAILURE, mapi.FreeBuffer(mine + sizeof(void *)));
    EXPECT_TRUE(HeapFree(heap, 0, mine));

    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "x"));
    LHANDLE session = LogOn();
    lpMapiMessage message = Read(session, "1000000001.M1P1.host", ENVELOPE_PEEK);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.FreeBuffer(message));
    // The pointer is stale by now and is just handed over, not read by the test. A second release
    // has to be reported as a failure.
    EXPECT_EQ(MAPI_E_FAILURE, mapi.FreeBuffer(message));
}

} // namespace
