// IMAP4rev1 (RFC 3501) on the wire, without Win32: responses parsed from the bytes a server
// sent, and the strings, sets and dates our commands send. Everything here takes hostile
// input: a response that does not follow the grammar is refused, never guessed at. What a
// response holds is bounded: lists deeper than IMAP_MAX_NESTING, and values inside a
// response's values beyond IMAP_MAX_VALUES, are read over (checked, not kept); the list
// they were in says so (truncated), and the rest of the response is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int IMAP_MAX_NESTING = 64;
constexpr size_t IMAP_MAX_VALUES = 100000;

struct ImapValue {
    enum Kind { Atom, String, List, Nil };
    Kind kind = Nil;
    std::string text;             // an atom or a string (quoted or literal), unescaped
    std::vector<ImapValue> items; // a list
    bool truncated = false;       // a list of which items were read over, not kept

    bool IsText() const { return kind == Atom || kind == String; }
};

struct ImapResponse {
    std::string tag; // "*" untagged, "+" a continuation request, else a command's tag
    // Status responses (OK, NO, BAD, BYE, PREAUTH), tagged or not.
    std::string status;   // upper case; "" for data responses
    std::string code;     // the response code's name without the brackets, upper case
    std::string codeArgs; // what follows the code's name inside the brackets, as sent
    std::string text;     // the human-readable text (for a continuation: all of it)
    // Data responses: "* 23 EXISTS" has a number; "* CAPABILITY ..." has none.
    bool hasNumber = false;
    std::uint32_t number = 0;
    std::string keyword;           // upper case: EXISTS, FETCH, CAPABILITY, LIST, SEARCH, ...
    std::vector<ImapValue> values; // the rest, one value each
};

// One whole response as it came: lines ending in CRLF, each "{n}" at a line's end followed by
// its n bytes. False when it is not an IMAP response.
bool ParseImapResponse(std::string_view wire, ImapResponse *out);

// When line (without its CRLF) ends in a literal's announcement "{n}" (or "{n+}", "~{n}"),
// its size; false when it does not, or the number is not one.
bool LiteralAtLineEnd(std::string_view line, std::uint64_t *size);

// The value of a FETCH response's item (e.g. "UID", "FLAGS", "BODY[HEADER.FIELDS (FROM)]",
// matched without case), or null. fetch is the list after "FETCH".
const ImapValue *FetchItem(const ImapValue &fetch, std::string_view name);

// A number of at most 32 bits in decimal (no sign, no spaces); false otherwise.
bool ParseImapNumber(std::string_view text, std::uint32_t *number);
bool ParseImapNumber64(std::string_view text, std::uint64_t *number);

// How a string goes into a command: quoted when that is safe (7-bit, no CR, LF or NUL, not
// too long), else as a literal. Quoted strings escape '"' and '\'. A NUL cannot be sent at
// all: false.
enum class ImapStringForm { Quoted, Literal };
bool ImapStringFormOf(std::string_view text, ImapStringForm *form);
std::string ImapQuoted(std::string_view text);

// "1:5,7,9:12" for ascending UIDs (duplicates allowed).
std::string ImapSequenceSet(const std::vector<std::uint32_t> &sortedUids);
// The UIDs of a sequence set ("1:3,7", "*" not allowed); false when malformed or more than
// limit numbers.
bool ParseImapSequenceSet(std::string_view set, size_t limit, std::vector<std::uint32_t> *uids);

// A folder's name as IMAP writes it: modified UTF-7 (RFC 3501 5.1.3), printable ASCII as it
// is but "&" as "&-", everything else in runs of "&" base64 of UTF-16 (',' for '/') "-".
std::string ImapModifiedUtf7(std::u16string_view name);
// The name back in UTF-16; false when it is not modified UTF-7 as the RFC has it (a control
// character, a run not ended, bits left over, printable ASCII or nothing in a run).
bool ImapFromModifiedUtf7(std::string_view wire, std::u16string *name);

// INTERNALDATE ("17-Jul-1996 02:44:25 -0700") as seconds since 1970, UTC.
bool ParseImapDate(std::string_view text, std::int64_t *utcSeconds);

// Attachments of a BODYSTRUCTURE, counted as the Maildir store counts them in a message:
// parts with a file name (disposition "filename" or type "name" parameter) or with the
// disposition "attachment"; a message/rfc822 part is not looked into. False when the value
// is not a body structure. Of a structure that was not kept whole (truncated), the parts
// that were kept are counted.
bool CountAttachments(const ImapValue &bodyStructure, std::uint32_t *count);
