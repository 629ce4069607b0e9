// Maildir MAPI core: header and MIME parsing, Maildir unique names and the outgoing message
// builder. Portable C++17 with no Win32 in it, so the same code builds natively for the
// sanitizers and the fuzzer. Every parser here takes hostile input: it reads only inside the
// view it is given, its outputs are bounded by its input, and MIME nesting is limited.
//
// Text: header and body text leaves the core as (charset, bytes) and goes through a
// TextConverter into the caller's target ("ANSI") code page. The DLL uses the platform's
// code-page conversion (platform/charset_win32.h); the native build uses PortableConverter(),
// whose target is Windows-1252.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mdcore {

// Callers read at most this much of a file to find its header block; a longer header block
// is cut there, not followed.
constexpr std::size_t kMaxHeaderBlock = 64 * 1024;
// Deeper multipart nesting is treated as opaque content (no recursion beyond this).
constexpr int kMaxMimeDepth = 16;
// At most this many MIME parts are looked at in one message.
constexpr std::size_t kMaxMimeParts = 1000;

// ---- text conversion (charset.cpp holds the portable one) ----

class TextConverter {
public:
    virtual ~TextConverter() = default;
    // Appends `bytes`, encoded in `charset` (a MIME charset name, any case, e.g. "utf-8",
    // "ISO-8859-1", "windows-1252"), to `out` in the target code page. Characters the
    // target cannot hold become a visible replacement ('?'). Returns false, appending
    // nothing, when the charset is unknown; with empty `bytes` it only tells whether the
    // charset is known.
    virtual bool ToAnsi(std::string_view charset, std::string_view bytes,
                        std::string &out) const = 0;
    // Appends target-code-page text to `out` as UTF-8 (for outgoing messages).
    virtual void AnsiToUtf8(std::string_view ansi, std::string &out) const = 0;
};

// Knows US-ASCII, UTF-8, ISO-8859-1 and Windows-1252; targets Windows-1252.
const TextConverter &PortableConverter();

bool IsValidUtf8(std::string_view bytes);

// ---- header block (headers.cpp) ----

// Offset of the first body byte (just after the empty line ending the header block), or
// std::string_view::npos when `data` holds no empty line. Accepts CRLF and bare LF.
// A message whose file ends without an empty line is all header: with npos, take
// HeaderBlockOf(data).
std::size_t FindHeaderEnd(std::string_view data);
// The header block of `data` (without the empty line), cut at kMaxHeaderBlock.
std::string_view HeaderBlockOf(std::string_view data);
// The body of a whole message (empty when there is none).
std::string_view BodyOf(std::string_view wholeMessage);

// The unfolded value of the first header `name` (case-insensitive), raw bytes, surrounding
// white space trimmed. `found` (optional) tells an empty header from a missing one.
std::string HeaderValue(std::string_view headerBlock, std::string_view name, bool *found = nullptr);

// Decodes RFC 2047 encoded words (B and Q; adjacent words joined; an encoded word that is
// broken or names an unknown charset is left as written) and raw 8-bit text (UTF-8 when
// valid, else Windows-1252) into the converter's target code page. Control characters
// (CR, LF, tab included) become spaces.
std::string DecodeHeaderText(std::string_view raw, const TextConverter &conv);

struct Mailbox {
    std::string name;    // display name, decoded (empty when none)
    std::string address; // addr-spec as written, e.g. "jo@example.org" (may be empty)
};
// The first mailbox of an address-list header value ("Jo <jo@x>", "\"Doe, Jo\" <jo@x>",
// "jo@x (Jo)", "=?utf-8?q?J=C3=B6?= <jo@x>").
Mailbox ParseMailbox(std::string_view rawValue, const TextConverter &conv);
// At most this many mailboxes are taken from one address list.
constexpr std::size_t kMaxAddresses = 1000;
// Every mailbox of an address-list header value (To, Cc), groups opened up, in order; pieces
// with neither name nor address are dropped.
std::vector<Mailbox> ParseAddressList(std::string_view rawValue, const TextConverter &conv);

// A header parameter (RFC 2045 `name=value`, quoted or not; RFC 2231 `name*=charset''%xx`
// and continuations `name*0*=`, `name*1=`), decoded to the target code page. Also decodes
// an RFC 2047 encoded word in a quoted value, as many mailers write file names that way.
std::string HeaderParameter(std::string_view rawValue, std::string_view param,
                            const TextConverter &conv, bool *found = nullptr);

// ---- envelope (headers.cpp) ----

struct Envelope {
    std::string author;        // From display name, else its address; empty without From
    std::string authorAddress; // From address as written
    std::string subject;       // unfolded and decoded; empty without Subject
    std::string date;          // Date header, unfolded, raw
    std::string messageId;     // Message-ID, raw
    bool hasFrom = false;
    bool hasSubject = false;
    bool hasDate = false;
    // Top level Content-Type is multipart/*: counting attachments needs the body.
    bool multipart = false;
    // A single-part message that is itself an attachment (file name or disposition
    // attachment): its attachment count is 1 without reading the body.
    bool singlePartIsAttachment = false;
    bool headerCut = false; // the header block reached kMaxHeaderBlock and was cut
};

// `headerBlock` is what HeaderBlockOf gave (or any prefix of a message: it is cut there).
Envelope ParseEnvelope(std::string_view headerBlock, const TextConverter &conv);

// ---- MIME (mime.cpp) ----

// Attachments of a whole message: MIME parts with a file name (Content-Disposition
// filename or Content-Type name) or with Content-Disposition: attachment, at any depth up
// to kMaxMimeDepth. A message/rfc822 part is not looked into (it counts when it has a
// file name or is an attachment, like any other part).
unsigned AttachmentCount(std::string_view wholeMessage);

// The same count from a message handed over in pieces, in order, each byte looked at once
// (a nested part is not scanned again for its own boundaries). Done() as soon as nothing that
// follows can change the count: the outermost multipart closed, a single-part message's header
// ended, or a limit was reached; a reader can stop reading there.
class AttachmentCounter {
public:
    AttachmentCounter();
    void Feed(std::string_view bytes);
    bool Done() const { return done_; }
    // The count once everything (or everything up to Done()) was fed.
    unsigned Finish();

private:
    void EndLine(bool atEnd);
    void EndHeader();
    int DelimiterLevel(bool *closing) const;
    void Delimiter(int level, bool closing, bool atEnd);

    static constexpr std::size_t kLineKeep = 2 + 200 + 2; // "--", a boundary, "--"
    std::vector<std::string> delimiters_;                 // "--" + boundary, outermost first
    std::string header_;        // the header lines of the part being read, at most kMaxHeaderBlock
    std::size_t lineStart_ = 0; // where the current line starts in header_
    bool inHeader_ = true;
    std::string line_; // the current line's first kLineKeep bytes
    std::size_t lineLength_ = 0;
    enum class Tail { Blank, Return, Other } tail_ = Tail::Blank; // the bytes past line_
    bool skipLine_ = false; // the rest of this body line cannot make it a delimiter
    std::size_t parts_ = 1;
    unsigned count_ = 0;
    bool done_ = false;
};

struct Attachment {
    std::string fileName;    // decoded, target code page; empty when the part names none
    std::string contentType; // lower case, e.g. "image/png"
    std::string data;        // transfer-decoded bytes
    bool isInline = false;   // Content-Disposition: inline
};

struct ParsedMessage {
    Envelope envelope;
    // The first text/plain part that is not an attachment, transfer-decoded, converted
    // from its charset (US-ASCII when none given; 8-bit text declared US-ASCII or in an
    // unknown charset is read as UTF-8 when valid, else Windows-1252), line ends as CRLF,
    // NUL bytes as spaces.
    std::string noteText;
    std::vector<Attachment> attachments; // same parts, same order, as AttachmentCount
};

// withAttachmentData false leaves Attachment::data empty (MAPI_SUPPRESS_ATTACH).
ParsedMessage ParseMessage(std::string_view wholeMessage, const TextConverter &conv,
                           bool withAttachmentData = true);

// Transfer decoding; unknown encodings (7bit, 8bit, binary, anything else) pass through.
std::string DecodeBase64(std::string_view in);
std::string DecodeQuotedPrintable(std::string_view in);

// A name safe to create in a folder of our own: no path parts, no characters Windows file
// names cannot hold (each becomes '_'), no leading or trailing dots and spaces, no device
// names (CON, NUL, ...: prefixed with '_'), at most 100 characters (the extension kept);
// "attachment" when nothing is left.
std::string SafeFileName(std::string_view name);
// True when Windows takes the file name for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$), whatever follows its first '.' or ':' and whatever the case: opening such
// a name opens the device, not a file.
bool IsDeviceName(std::string_view fileName);

// ---- Maildir unique names (uniquename.cpp) ----

struct UniqueName {
    std::string_view id;           // the name without its info part: the message identifier
    std::string_view flags;        // the letters after "2," (empty when none or no info)
    char separator = 0;            // ':', ';' or '!' when the name has an info part, else 0
    bool hasTime = false;          // the name starts with decimal seconds since 1970
    std::int64_t deliveryTime = 0; // those seconds (UTC)
};
// Views into `fileName`, which must outlive the result.
UniqueName SplitUniqueName(std::string_view fileName);
bool HasFlag(const UniqueName &name, char flag);
// The file name with `flag` added to its info (flags kept in ASCII order, no duplicates);
// a name without info gets `separator` + "2," + flag.
std::string WithFlag(std::string_view fileName, char flag, char separator = ';');
// `id` when shorter than maxLen, else a stable form shorter than maxLen: a prefix of the
// id, '/' and 16 hex digits of a 64-bit hash of the whole id. No file name holds a '/', so
// the short form of one message never equals the name of another.
std::string ShortId(std::string_view id, std::size_t maxLen);

// ---- outgoing messages (build_message.cpp) ----

struct OutgoingAddress {
    std::string name;    // display name, target code page (may be empty)
    std::string address; // plain address; an "SMTP:" prefix is removed
};

struct OutgoingAttachment {
    std::string fileName; // target code page
    std::string data;     // raw bytes
};

struct OutgoingMessage {
    OutgoingAddress from;
    std::vector<OutgoingAddress> to;
    std::vector<OutgoingAddress> cc;
    std::vector<OutgoingAddress> bcc; // in the Bcc header of the sender's own copy only
    std::string subject;              // target code page
    std::string body;                 // target code page, any line ends
    std::vector<OutgoingAttachment> attachments;
    std::int64_t date = 0;       // seconds since 1970, UTC
    int utcOffsetMinutes = 0;    // local offset for the Date header (+60 = +0100)
    std::string messageIdLeft;   // unique left part of Message-ID, e.g. "time.pid.n"
    std::string messageIdDomain; // right part, e.g. the sender's domain or host name
};

// The address without an "SMTP:" prefix (any case).
std::string_view PlainAddress(std::string_view address);
// A plain address safe to put in a header and an SMTP command: non-empty, at most 254
// characters, printable ASCII, no spaces, no <>()[],;:"\ and no CR/LF.
bool IsSafeAddress(std::string_view address);

// The message per RFC 5322, CRLF line ends: Date, From, To, Cc, Subject, Message-ID,
// MIME-Version, then text/plain; charset=utf-8 (all text is converted from the target code
// page to UTF-8; headers with non-ASCII text use RFC 2047 B words), quoted-printable when
// the body is not short plain ASCII lines; multipart/mixed with base64 parts when there are
// attachments. Header texts with CR, LF or other controls get spaces instead, so no text
// can start a header of its own. Returns false (out untouched) when the From address or a
// To/Cc/Bcc address (after PlainAddress) is not IsSafeAddress. The Bcc header is written only
// with senderCopy (the copy filed in the sender's own folder); what goes out never has one.
bool BuildMessage(const OutgoingMessage &msg, const TextConverter &conv, std::string &out,
                  bool senderCopy = false);

// "Sun, 20 Dec 2026 23:40:15 +0100" for UTC seconds and a local offset.
std::string FormatRfc5322Date(std::int64_t utcSeconds, int utcOffsetMinutes);

} // namespace mdcore
