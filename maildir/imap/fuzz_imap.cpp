// libFuzzer entry point over the IMAP response parser: whatever a server sends is read by it,
// and what a response holds is then looked at as the client looks at it (a FETCH's structure
// counted, its date read, a search's set of UIDs taken, a folder's name decoded). Built and run by test.sh when clang
// is there.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imap/imap_parse.h"

namespace {

void LookAt(const ImapValue &v, int depth)
{
    std::vector<std::uint32_t> uids;
    std::int64_t when = 0;
    if (v.IsText()) {
        ParseImapSequenceSet(v.text, 10001, &uids);
        ParseImapDate(v.text, &when);
        std::u16string name, again;
        if (ImapFromModifiedUtf7(v.text, &name) &&
            (!ImapFromModifiedUtf7(ImapModifiedUtf7(name), &again) || again != name))
            __builtin_trap(); // a name read and written again is the same name
        return;
    }
    if (v.kind != ImapValue::List || depth > 2)
        return;
    if (const ImapValue *structure = FetchItem(v, "BODYSTRUCTURE")) {
        std::uint32_t count = 0;
        CountAttachments(*structure, &count);
    }
    for (const ImapValue &item : v.items)
        LookAt(item, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view wire(reinterpret_cast<const char *>(data), size);
    std::uint64_t literal = 0;
    LiteralAtLineEnd(wire.substr(0, wire.find("\r\n")), &literal);
    ImapResponse r;
    if (ParseImapResponse(wire, &r))
        for (const ImapValue &v : r.values)
            LookAt(v, 0);
    return 0;
}
