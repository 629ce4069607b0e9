// Header block, unfolding, RFC 2047 encoded words, addresses, RFC 2231 parameters and the
// envelope.
#include "mdcore.h"
#include "text_util.h"

#include <algorithm>
#include <map>

namespace mdcore {
namespace {

// Offset just past the empty line, and where the header block (without it) ends.
struct HeaderEnd {
    std::size_t body = std::string_view::npos;
    // An exclusive end that keeps the last field's line break: "A: b\n\nhi" gives block 5 and body
    // 6. Both offsets stay npos when there is no empty line.
    std::size_t block = std::string_view::npos;
};

HeaderEnd LocateHeaderEnd(std::string_view data)
{
    HeaderEnd end;
    // An empty line at the very start means no fields at all. The search below needs a line break
    // before the empty line and would miss it.
    if (data.substr(0, 2) == "\r\n")
        return {2, 0};
    if (data.substr(0, 1) == "\n")
        return {1, 0};
    for (std::size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
        if (i + 1 < data.size() && data[i + 1] == '\n')
            return {i + 2, i + 1};
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n')
            return {i + 3, i + 1};
    }
    return end;
}

// Printable ASCII without the separators. '*' passes too, since it is not in the list.
bool IsCharsetChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    for (char bad : std::string_view("()<>@,;:\"/[]?="))
        if (c == bad)
            return false;
    return true;
}

bool DecodeQWord(std::string_view in, std::string &out)
{
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // Both hex digits must be present: "=E9" becomes byte 0xE9, while "=E" at the end
            // fails the whole word.
            if (i + 2 >= in.size())
                return false;
            int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

struct EncodedWord {
    // Points into the raw header text, so it is valid only as long as that text is.
    std::string_view charset; // without an RFC 2231 "*language" suffix
    // Base64 or Q is already undone, but the bytes are still in the word's own charset.
    std::string bytes;
    std::size_t end = 0; // just past "?="
};

// An encoded word starting at raw[at] ("=?"), fully checked: false leaves it as text.
bool ParseEncodedWord(std::string_view raw, std::size_t at, const TextConverter &conv,
                      EncodedWord &word)
{
    // The caller has checked the "=?" at raw[at]. In "=?utf-8?Q?a?=" at 0, p is 2, q is 7, the
    // encoding letter is at 8, the text starts at 10 and end becomes 13.
    std::size_t p = at + 2;
    std::size_t q = raw.find('?', p);
    if (q == std::string_view::npos || q == p || q - p > 64 || q + 2 >= raw.size() ||
        raw[q + 2] != '?')
        return false;
    std::string_view charset = raw.substr(p, q - p);
    for (char c : charset)
        if (!IsCharsetChar(c) && c != '*')
            return false;
    charset = charset.substr(0, charset.find('*'));
    std::string probe;
    // Converting nothing asks whether the converter knows the charset. A word in an unknown one
    // stays visible as written instead of turning into wrong characters.
    if (charset.empty() || !conv.ToAnsi(charset, {}, probe))
        return false;
    char enc = LowerAscii(raw[q + 1]);
    std::size_t textStart = q + 3;
    // Real encoded words are short; looking only this far keeps hostile headers linear.
    constexpr std::size_t kLongestWordText = 4096;
    // The search starts after the third '?', so in "?Q?=41?=" the "?=" that opens the text is not
    // taken for the end. The extra 2 leave room for the closing mark after a text of full length.
    std::size_t close = raw.substr(textStart, kLongestWordText + 2).find("?=");
    if (close == std::string_view::npos)
        return false;
    close += textStart;
    std::string_view text = raw.substr(textStart, close - textStart);
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    bool ok = enc == 'b'   ? DecodeBase64Strict(text, word.bytes)
              : enc == 'q' ? DecodeQWord(text, word.bytes)
                           : false;
    // word.bytes may hold a partial result here, so the caller must drop the word on false.
    if (!ok)
        return false;
    word.charset = charset;
    word.end = close + 2;
    return true;
}

// True for an empty view as well, so encoded words that touch each other are joined like those
// with a space between them.
bool AllWsp(std::string_view s)
{
    for (char c : s)
        if (!IsSpaceOrBreak(c))
            return false;
    return true;
}

// Replaces in place, so the length does not change. It has to run after decoding, because an
// encoded word can carry line breaks, such as "=0D=0A", that the raw text did not show.
void BlankControls(std::string &s)
{
    for (char &c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
}

} // namespace

bool DecodeBase64Strict(std::string_view in, std::string &out)
{
    // Padding is optional and its amount is not checked; the number of remaining characters alone
    // decides how many bytes come out.
    while (!in.empty() && in.back() == '=')
        in.remove_suffix(1);
    // One character left over holds 6 bits, too few for a byte, so the text was cut or damaged.
    if (in.size() % 4 == 1)
        return false;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = Base64Value(c);
        if (v < 0)
            return false;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        // A byte is written as soon as 8 bits are there. "TWE" carries 18 bits: it gives "Ma" and
        // the last 2 bits are dropped. Old bits shifted out of the top of acc are already used. On
        // a later bad character the bytes so far stay in out.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return true;
}

std::size_t FindHeaderEnd(std::string_view data) { return LocateHeaderEnd(data).body; }

std::string_view HeaderBlockOf(std::string_view data)
{
    // The cap comes before the search, so a message without an empty line costs a bounded scan. An
    // empty line past the cap is not seen, and the capped data counts as the block.
    std::string_view capped = data.substr(0, kMaxHeaderBlock);
    HeaderEnd end = LocateHeaderEnd(capped);
    return end.block == std::string_view::npos ? capped : capped.substr(0, end.block);
}

std::string_view BodyOf(std::string_view wholeMessage)
{
    std::size_t at = FindHeaderEnd(wholeMessage);
    // Without an empty line the whole message is header, and the body is empty.
    return at == std::string_view::npos ? std::string_view() : wholeMessage.substr(at);
}

// names, values and found are parallel arrays of count entries. Results are reset first, so a
// missing field gives "" and false. If a field occurs more than once, the first one counts.
void HeaderValues(std::string_view headerBlock, const std::string_view *names, std::string *values,
                  bool *found, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        values[i].clear();
        found[i] = false;
    }
    std::string_view block = headerBlock.substr(0, kMaxHeaderBlock);
    std::size_t left = count;       // names not found yet
    std::size_t collecting = count; // the name whose value continues, if any
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t eol = block.find('\n', pos);
        std::size_t next = eol == std::string_view::npos ? block.size() : eol + 1;
        std::string_view line = block.substr(pos, next - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        pos = next;
        if (line.empty())
            break; // the header block ends at its empty line
        if (IsWsp(line.front())) {
            // The line break is gone but the leading white space stays as the separator: "Subject:
            // a\r\n b" collects " a b", trimmed to "a b" at the end.
            if (collecting < count)
                values[collecting].append(line);
            continue;
        }
        // Any new field line ends the previous value, including lines without a colon and fields
        // nobody asked for, whose continuation lines are thus skipped.
        collecting = count;
        // Tested only after the continuation check above, or the field found last would lose its
        // folded lines.
        if (left == 0)
            break;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view field = line.substr(0, colon);
        while (!field.empty() && IsWsp(field.back()))
            field.remove_suffix(1);
        for (std::size_t i = 0; i < count; ++i) {
            if (found[i] || !EqualsNoCase(field, names[i]))
                continue;
            found[i] = true;
            --left;
            collecting = i;
            values[i].assign(line.substr(colon + 1));
            break;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (found[i])
            values[i] = std::string(Trim(values[i]));
}

std::string HeaderValue(std::string_view headerBlock, std::string_view name, bool *found)
{
    std::string value;
    bool have = false;
    HeaderValues(headerBlock, &name, &value, &have, 1);
    if (found)
        *found = have;
    return value;
}

std::string DecodeHeaderText(std::string_view raw, const TextConverter &conv)
{
    std::string out;
    std::string pendingCharset, pendingBytes;
    bool pending = false, lastWasWord = false;
    // Converts the joined bytes waiting in one charset. It must run before anything else is
    // appended to out, or the text would come out in the wrong order.
    auto flush = [&] {
        if (pending)
            AppendCharsetText(pendingCharset, pendingBytes, conv, out);
        pending = false;
        pendingBytes.clear();
    };
    std::size_t textStart = 0;
    for (std::size_t i = 0; i + 1 < raw.size();) {
        EncodedWord word;
        if (raw[i] != '=' || raw[i + 1] != '?' || !ParseEncodedWord(raw, i, conv, word)) {
            // Moves a single character on, so a failed "=?" remains part of the plain text and a
            // real word just behind it can still be found.
            ++i;
            continue;
        }
        std::string_view gap = raw.substr(textStart, i - textStart);
        // White space between two encoded words is not part of the text.
        if (!(lastWasWord && AllWsp(gap))) {
            flush();
            AppendRawText(gap, conv, out);
        }
        // Words of one charset are joined before conversion: a character may span two.
        if (pending && EqualsNoCase(pendingCharset, word.charset)) {
            // "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" collects C3 A9, one character; converted
            // separately, each half would be malformed.
            pendingBytes += word.bytes;
        } else {
            flush();
            pending = true;
            pendingCharset.assign(word.charset);
            pendingBytes = std::move(word.bytes);
        }
        lastWasWord = true;
        i = textStart = word.end;
    }
    flush();
    // Everything after the last word is kept as it is, white space included. Without any encoded
    // word this is the whole input.
    AppendRawText(raw.substr(textStart), conv, out);
    BlankControls(out);
    return out;
}

// Splits the raw text into phrase, comment and angle-bracket address first and decodes the name
// only at the end. A comma hidden in an encoded word, as in "=?utf-8?Q?Doe=2C_Jo?= <jo@x>",
// therefore cannot end the mailbox.
Mailbox ParseMailbox(std::string_view raw, const TextConverter &conv)
{
    std::string phrase, comment, angle;
    bool inQuote = false, inAngle = false, sawAngle = false;
    int commentDepth = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r' || c == '\n')
            continue;
        if (inQuote) {
            if (c == '\\' && i + 1 < raw.size())
                phrase += raw[++i];
            else if (c == '"')
                inQuote = false;
            else
                phrase += c;
            continue;
        }
        if (commentDepth > 0) {
            if (c == '\\' && i + 1 < raw.size()) {
                comment += raw[++i];
                continue;
            }
            if (c == '(')
                ++commentDepth;
            if (c == ')')
                --commentDepth;
            // The depth has already changed here, so the outermost parentheses are left out and
            // nested ones kept: "(a (b) c)" gives "a (b) c".
            if (commentDepth > 0)
                comment += c;
            continue;
        }
        if (inAngle) {
            if (c == '>')
                inAngle = false;
            else
                angle += c;
            continue;
        }
        // A separator ends the scan only once something was read, so empty list entries in front,
        // as in ", jo@x", are skipped.
        bool haveOne = sawAngle || !Trim(phrase).empty();
        if (c == ',' || c == ';') {
            if (haveOne)
                break; // only the first mailbox of the list
            continue;
        }
        if (sawAngle)
            continue; // nothing after the address belongs to this mailbox
        switch (c) {
        case '"': inQuote = true; break;
        case '(':
            commentDepth = 1;
            if (!comment.empty())
                comment += ' ';
            break;
        case '<': inAngle = sawAngle = true; break;
        case ':': phrase.clear(); break; // a group's name: its first member follows
        default:
            if (IsWsp(c)) {
                if (!phrase.empty() && phrase.back() != ' ')
                    phrase += ' ';
            } else {
                phrase += c;
            }
        }
    }
    Mailbox box;
    std::string address;
    std::string_view name;
    if (sawAngle) {
        std::string_view a = Trim(angle);
        std::size_t route = a.rfind(':'); // obsolete source route "@a,@b:jo@x"
        if (route != std::string_view::npos)
            a = a.substr(route + 1);
        address.assign(a);
        name = Trim(phrase);
        if (name.empty())
            name = Trim(comment);
    } else if (phrase.find('@') != std::string::npos) {
        for (char c : phrase)
            if (!IsWsp(c))
                address += c;
        name = Trim(comment);
    } else {
        // Neither brackets nor '@': the text is kept as a name and the address stays empty.
        name = Trim(phrase);
    }
    box.name = std::string(Trim(DecodeHeaderText(name, conv)));
    // The address is converted from its raw bytes only; encoded words are not decoded in it.
    AppendRawText(Trim(address), conv, box.address);
    BlankControls(box.address);
    return box;
}

// Finds only the borders between mailboxes and hands each piece to ParseMailbox. Quotes, comments
// and angle brackets are tracked here too, so the comma in "\"Doe, Jo\" <jo@x>" does not split.
std::vector<Mailbox> ParseAddressList(std::string_view raw, const TextConverter &conv)
{
    std::vector<Mailbox> list;
    std::size_t start = 0;
    bool inQuote = false, inAngle = false;
    int commentDepth = 0;
    for (std::size_t i = 0; i <= raw.size() && list.size() < kMaxAddresses; ++i) {
        // One step past the end acts as a comma, so the last mailbox is closed like the others.
        char c = i < raw.size() ? raw[i] : ',';
        if (inQuote) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuote = false;
            // Reaching the end inside an open quote falls through, so the unfinished piece is
            // still parsed. A backslash as the last character gets here too, because its skip
            // moved i to the end.
            if (i < raw.size())
                continue;
        } else if (commentDepth > 0) {
            if (c == '\\')
                ++i;
            else if (c == '(')
                ++commentDepth;
            else if (c == ')')
                --commentDepth;
            if (i < raw.size())
                continue;
        } else if (inAngle) {
            if (c == '>')
                inAngle = false;
            if (i < raw.size())
                continue;
        } else if (c == '"') {
            inQuote = true;
            continue;
        } else if (c == '(') {
            commentDepth = 1;
            continue;
        } else if (c == '<') {
            inAngle = true;
            continue;
        } else if (c == ':') {
            start = i + 1; // a group's name: its members follow
            continue;
        } else if (c != ',' && c != ';') {
            continue;
        }
        // One mailbox ends here (or the value does, inside something left open).
        std::string_view piece = raw.substr(start, std::min(i, raw.size()) - start);
        start = i + 1;
        // Covers the empty piece after a group's closing ';' and doubled commas. Neither counts
        // towards kMaxAddresses, which limits the mailboxes kept.
        if (Trim(piece).empty())
            continue;
        Mailbox box = ParseMailbox(piece, conv);
        if (!box.name.empty() || !box.address.empty())
            list.push_back(std::move(box));
    }
    return list;
}

using Sections = std::map<int, std::pair<bool, std::string>>; // number -> (encoded, value)

// The plain value of `param` and its RFC 2231 sections, undecoded.
static void CollectParameter(std::string_view rawValue, std::string_view param, std::string &plain,
                             bool &havePlain, Sections &sections)
{
    // Everything before the first ';' is the main value, such as "attachment", and is passed over.
    std::size_t pos = rawValue.find(';');
    while (pos != std::string_view::npos && pos < rawValue.size()) {
        ++pos; // past ';'
        std::size_t eq = pos;
        while (eq < rawValue.size() && rawValue[eq] != '=' && rawValue[eq] != ';')
            ++eq;
        std::string_view key = Trim(rawValue.substr(pos, eq - pos));
        // An item without '=' has no value. pos is left on its ';' or at the end, where the loop
        // goes on or stops.
        if (eq >= rawValue.size() || rawValue[eq] == ';') {
            pos = eq;
            continue;
        }
        std::size_t v = eq + 1;
        while (v < rawValue.size() && IsSpaceOrBreak(rawValue[v]))
            ++v;
        std::string value;
        if (v < rawValue.size() && rawValue[v] == '"') {
            for (++v; v < rawValue.size() && rawValue[v] != '"'; ++v) {
                if (rawValue[v] == '\\' && v + 1 < rawValue.size())
                    ++v;
                value += rawValue[v];
            }
            // v is on the closing quote, so a ';' inside the quotes stays part of the value. An
            // unclosed quote runs to the end and finishes the loop.
            pos = rawValue.find(';', v);
        } else {
            pos = rawValue.find(';', v);
            value.assign(Trim(rawValue.substr(
                v, pos == std::string_view::npos ? std::string_view::npos : pos - v)));
        }
        if (EqualsNoCase(key, param)) {
            if (!havePlain)
                plain = value;
            havePlain = true;
            continue;
        }
        // The '*' must follow the name directly: for "name", the key "name*0" is a section but
        // "names" is another parameter.
        if (!StartsWithNoCase(key, param) || key.size() <= param.size() || key[param.size()] != '*')
            continue;
        std::string_view rest = key.substr(param.size() + 1); // "", "0", "0*", "1"
        bool encoded = !rest.empty() && rest.back() == '*';
        if (rest.empty()) {
            // A bare "filename*" is a complete encoded value and is filed as section 0, just like
            // "filename*0*".
            encoded = true;
        } else if (encoded) {
            rest.remove_suffix(1);
        }
        int number = 0;
        if (!rest.empty()) {
            // At most three digits, which keeps the number within 999 and the int from
            // overflowing.
            if (rest.size() > 3)
                continue;
            for (char c : rest) {
                if (c < '0' || c > '9') {
                    number = -1;
                    break;
                }
                number = number * 10 + (c - '0');
            }
            if (number < 0)
                continue;
        }
        // emplace keeps an existing entry, so the first section with a given number wins.
        sections.emplace(number, std::make_pair(encoded, std::move(value)));
    }
}

std::string HeaderParameter(std::string_view rawValue, std::string_view param,
                            const TextConverter &conv, bool *found)
{
    if (found)
        *found = false;
    std::string plain;
    bool havePlain = false;
    Sections sections;
    CollectParameter(rawValue, param, plain, havePlain, sections);
    // Sections take precedence over a plain value, in whichever order they appear. The plain
    // value, used only without them, may hold encoded words and is decoded as header text.
    if (sections.empty()) {
        if (found)
            *found = havePlain;
        return havePlain ? DecodeHeaderText(plain, conv) : std::string();
    }
    if (found)
        *found = true;
    std::string charset, bytes;
    int expect = 0;
    // The map runs in number order, so "filename*1=b; filename*0=a" gives "ab". Bytes of all
    // sections are joined before conversion, as a character may be split between two.
    for (auto &[number, section] : sections) {
        if (number != expect++)
            break; // sections must run 0, 1, 2, ... without gaps
        std::string_view text = section.second;
        if (!section.first) {
            bytes.append(text);
            continue;
        }
        // Only section 0 names the charset: "utf-8'en'%C3%A9" sets "utf-8" and leaves %C3%A9, one
        // character. Without two quotes the whole text is data and the charset stays empty.
        if (number == 0) { // charset'language'%xx
            std::size_t q1 = text.find('\'');
            std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
            if (q2 != std::string_view::npos) {
                charset.assign(text.substr(0, q1));
                text = text.substr(q2 + 1);
            }
        }
        AppendHexUnescaped(text, '%', bytes);
    }
    std::string out;
    AppendCharsetText(charset, bytes, conv, out);
    BlankControls(out);
    return out;
}

// For values such as a boundary, which must be compared byte for byte: nothing is decoded and
// sections are ignored. An absent parameter and an empty one both give "".
std::string RawParameter(std::string_view rawValue, std::string_view param)
{
    std::string plain;
    bool havePlain = false;
    Sections sections;
    CollectParameter(rawValue, param, plain, havePlain, sections);
    return plain;
}

// A file name makes a part an attachment even when its disposition is inline or absent. The name's
// presence counts, not its content, so an empty filename is enough.
bool IsAttachmentPart(std::string_view disposition, std::string_view contentType,
                      const TextConverter &conv)
{
    bool named = false;
    HeaderParameter(disposition, "filename", conv, &named);
    if (!named)
        HeaderParameter(contentType, "name", conv, &named);
    return named || StartsWithNoCase(Trim(disposition), "attachment");
}

Envelope ParseEnvelope(std::string_view headerBlock, const TextConverter &conv)
{
    // Accepts a whole message as well as a block already cut out; a block without its empty line
    // comes back unchanged, up to the cap.
    std::string_view block = HeaderBlockOf(headerBlock);
    Envelope env;
    env.headerCut = block.size() >= kMaxHeaderBlock;
    // Every field the envelope needs, in one pass over the block.
    enum { kFrom, kSubject, kDate, kMessageId, kType, kDisposition, kFields };
    // Must keep the order of the enum above, whose values index names, values and found alike.
    static constexpr std::string_view kNames[kFields] = {
        "From", "Subject", "Date", "Message-ID", "Content-Type", "Content-Disposition"};
    std::string values[kFields];
    bool found[kFields];
    HeaderValues(block, kNames, values, found, kFields);
    env.hasFrom = found[kFrom];
    if (env.hasFrom) {
        Mailbox box = ParseMailbox(values[kFrom], conv);
        env.authorAddress = box.address;
        // A sender without a display name is shown by the address, while authorAddress holds the
        // address in either case.
        env.author = box.name.empty() ? box.address : box.name;
    }
    env.hasSubject = found[kSubject];
    // Trimmed again after decoding, since an encoded word can begin or end with a space of its
    // own, as "_" in Q encoding.
    env.subject = std::string(Trim(DecodeHeaderText(values[kSubject], conv)));
    env.hasDate = found[kDate];
    env.date = std::move(values[kDate]);
    BlankControls(env.date);
    env.messageId = std::move(values[kMessageId]);
    BlankControls(env.messageId);
    const std::string &type = values[kType];
    // Without a boundary the parts cannot be told apart, so such a message is treated as a single
    // part and may itself be an attachment.
    env.multipart =
        StartsWithNoCase(Trim(type), "multipart/") && !RawParameter(type, "boundary").empty();
    env.singlePartIsAttachment =
        !env.multipart && IsAttachmentPart(values[kDisposition], type, conv);
    return env;
}

} // namespace mdcore
