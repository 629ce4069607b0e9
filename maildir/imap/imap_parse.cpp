/*
 * Turns the raw bytes of one IMAP response into a tag, a status or keyword and a tree of values,
 * and converts the protocol's text forms: numbers, strings, sequence sets, mailbox names and
 * dates. ParseImapResponse drives a Reader, a cursor whose Value, List and Values call one another
 * for nested lists, within a nesting limit and a budget of kept values. A list cut short by a
 * limit is marked truncated instead of being refused. FetchItem and CountAttachments then work on
 * the finished tree. The parsers return false on malformed input, and their output may then be
 * half filled.
 */
#include "imap/imap_parse.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// An IMAP string longer than this goes as a literal: some servers bound quoted strings.
constexpr size_t MAX_QUOTED = 1000;
// How many parts of a body structure are looked at (as many as the MIME walk of a file).
constexpr size_t MAX_PARTS = 1000;

// The cast to unsigned char matters here and in SameText: toupper is undefined for the negative
// values a plain char can hold.
std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char &ch : out)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Backslash and '*' pass, so flags such as \Seen are atoms. '[' passes too, and Word and Atom each
// treat it in their own way.
bool IsAtomChar(unsigned char ch)
{
    return ch > ' ' && ch < 0x7F && ch != '(' && ch != ')' && ch != '{' && ch != '"' && ch != ']';
}

// A forward-only cursor over the wire. p_ never goes beyond s_.size(), which AtLineEnd relies on,
// as substr throws for a start past the end. The views that Word and RestOfLine return point into
// the wire, so they are good only as long as its bytes are.
class Reader {
public:
    explicit Reader(std::string_view wire) : s_(wire) {}

    bool AtEnd() const { return p_ >= s_.size(); }
    char Peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
    bool Eat(char ch)
    {
        // Peek gives '\0' at the end as well as for a real NUL byte; AtEnd tells the two apart.
        if (Peek() != ch || AtEnd())
            return false;
        ++p_;
        return true;
    }
    bool AtLineEnd() const { return s_.substr(p_, 2) == "\r\n"; }
    bool EatLineEnd()
    {
        if (!AtLineEnd())
            return false;
        p_ += 2;
        return true;
    }
    // The rest of the current line, without its CRLF.
    std::string_view RestOfLine()
    {
        size_t end = s_.find("\r\n", p_);
        if (end == std::string_view::npos)
            end = s_.size();
        std::string_view rest = s_.substr(p_, end - p_);
        p_ = end;
        return rest;
    }
    // Stops at '[' as well, unlike Atom, so it never takes in a section. The result is empty if no
    // atom character comes next, which callers treat as an error.
    std::string_view Word()
    {
        size_t start = p_;
        while (p_ < s_.size() && IsAtomChar(static_cast<unsigned char>(s_[p_])) && s_[p_] != '[')
            ++p_;
        return s_.substr(start, p_ - start);
    }

    // Reads one value, choosing its kind by the first character. A list at the nesting limit is
    // read over and left empty and truncated, so the recursion stays bounded while the cursor
    // still lands after its closing parenthesis.
    bool Value(ImapValue *v, int depth)
    {
        char ch = Peek();
        if (AtEnd())
            return false;
        if (ch == '(') {
            if (depth >= IMAP_MAX_NESTING) {
                v->kind = ImapValue::List;
                v->truncated = true;
                return SkipList();
            }
            return List(v, depth);
        }
        // Cleared for scalars only; List and SkipList set it themselves once their closing
        // parenthesis is passed.
        lastWasList_ = false;
        if (ch == '"')
            return Quoted(v);
        // A '~' introduces a literal only when '{' follows; otherwise it starts an ordinary atom.
        if (ch == '{' || (ch == '~' && p_ + 1 < s_.size() && s_[p_ + 1] == '{'))
            return Literal(v);
        return Atom(v);
    }

    // Values separated by single spaces up to the line's end (or a closing parenthesis,
    // which the caller takes).
    bool Values(std::vector<ImapValue> *out, int depth, char close, bool *truncated)
    {
        bool first = true;
        for (;;) {
            // Tested before a separator is asked for, so "()" gives an empty list and the last
            // value needs no space after it.
            if (close != '\0' && Peek() == close)
                return true;
            if (close == '\0' && (AtLineEnd() || AtEnd()))
                return true;
            // The parts of a multipart body structure follow each other with no space.
            if (!first && !Eat(' ') && !(Peek() == '(' && lastWasList_))
                return false;
            // Some servers leave a space before a closing parenthesis or the line end.
            if (!first && ((close != '\0' && Peek() == close) || (close == '\0' && AtLineEnd())))
                return true;
            first = false;
            // The response's own values and a FETCH's items are always kept; inside them
            // only so many.
            if (depth >= 2 && kept_ >= IMAP_MAX_VALUES) {
                // Past the budget the value must still be parsed, or the cursor would stop in the
                // middle of the line. Lists go to SkipList, so a big one costs no memory; a scalar
                // is read into a throwaway.
                ImapValue over;
                if (Peek() == '(' ? !SkipList() : !Value(&over, depth))
                    return false;
                *truncated = true;
                continue;
            }
            // Values of all depths add to this count, but only those at depth 2 and deeper are
            // dropped because of it. In "* 1 FETCH (FLAGS (\Seen))" the outer list is at depth 0,
            // FLAGS at depth 1 and \Seen at depth 2.
            ++kept_;
            out->emplace_back();
            // The recursion adds only to the new element's own items, never to this vector, so the
            // pointer to back() stays valid.
            if (!Value(&out->back(), depth))
                return false;
        }
    }

private:
    // The caller has already seen the '('. Values stops at the matching ')' without taking it, and
    // lastWasList_ is set only afterwards because the inner values change it.
    bool List(ImapValue *v, int depth)
    {
        ++p_;
        v->kind = ImapValue::List;
        if (!Values(&v->items, depth + 1, ')', &v->truncated))
            return false;
        lastWasList_ = true;
        return Eat(')');
    }

    // A list read over: its strings and literals as the grammar has them, its parentheses
    // balanced, nothing kept.
    bool SkipList()
    {
        // Both callers come here on a '(', so the first round raises the depth to 1 and the later
        // decrements cannot wrap below zero.
        size_t depth = 0;
        do {
            if (AtEnd() || AtLineEnd())
                return false;
            char ch = Peek();
            if (ch == '(') {
                ++depth;
                ++p_;
            } else if (ch == ')') {
                --depth;
                ++p_;
            } else if (ch == '"' || ch == '{' ||
                       (ch == '~' && p_ + 1 < s_.size() && s_[p_ + 1] == '{')) {
                // Strings and literals need real parsing because their text may hold parentheses
                // or, in a literal, line ends. Counting those would lose the balance.
                ImapValue text;
                if (!(ch == '"' ? Quoted(&text) : Literal(&text)))
                    return false;
            } else {
                ++p_;
            }
        } while (depth > 0);
        lastWasList_ = true;
        return true;
    }

    bool Quoted(ImapValue *v)
    {
        ++p_;
        v->kind = ImapValue::String;
        while (p_ < s_.size()) {
            char ch = s_[p_++];
            if (ch == '"')
                return true;
            if (ch == '\r' || ch == '\n')
                return false;
            if (ch == '\\') {
                if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\\'))
                    return false;
                ch = s_[p_++];
            }
            v->text += ch;
        }
        return false;
    }

    // Reads {5}, {5+} or ~{5}, then CRLF and exactly that many bytes. The bytes are copied by
    // count, so they may include CRLF, quotes or NUL.
    bool Literal(ImapValue *v)
    {
        if (Peek() == '~')
            ++p_;
        ++p_; // '{'
        size_t start = p_;
        while (p_ < s_.size() && isdigit(static_cast<unsigned char>(s_[p_])))
            ++p_;
        std::uint64_t size = 0;
        if (!ParseImapNumber64(s_.substr(start, p_ - start), &size))
            return false;
        Eat('+');
        // The order counts: the size is compared with what remains after the CRLF. The comparison
        // is made in 64 bits, before the casts to size_t below, so a huge size cannot be cut down
        // to one that fits.
        if (!Eat('}') || !EatLineEnd() || size > s_.size() - p_)
            return false;
        v->kind = ImapValue::String;
        v->text.assign(s_.data() + p_, static_cast<size_t>(size));
        p_ += static_cast<size_t>(size);
        return true;
    }

    // An empty atom is an error, so a doubled space between values fails here.
    bool Atom(ImapValue *v)
    {
        size_t start = p_;
        while (p_ < s_.size()) {
            unsigned char ch = static_cast<unsigned char>(s_[p_]);
            if (ch == '[') {
                // BODY[HEADER.FIELDS (FROM SUBJECT)]<0>: the section belongs to the atom.
                size_t close = s_.find(']', p_);
                size_t lineEnd = s_.find("\r\n", p_);
                // If there is no CRLF, lineEnd is npos, the largest size_t, and the comparison
                // still holds. The bound keeps a section from running into the next line.
                if (close == std::string_view::npos || close > lineEnd)
                    return false;
                p_ = close + 1;
                continue;
            }
            if (!IsAtomChar(ch))
                break;
            ++p_;
        }
        if (p_ == start)
            return false;
        std::string_view text = s_.substr(start, p_ - start);
        // Only a bare NIL, in any case, means no value. A quoted "NIL" goes through Quoted and
        // stays a string.
        if (SameText(text, "NIL")) {
            v->kind = ImapValue::Nil;
            return true;
        }
        v->kind = ImapValue::Atom;
        v->text.assign(text);
        return true;
    }

    std::string_view s_;
    size_t p_ = 0;
    size_t kept_ = 0;          // values kept at depth 2 and more
    bool lastWasList_ = false; // the value just read was a list
};

bool IsStatus(const std::string &word)
{
    return word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH";
}

// Reads what follows a status word. "[UIDNEXT 4392] Predicted" gives code UIDNEXT, codeArgs "4392"
// and text "Predicted". The code is put in upper case for comparing, while its arguments keep
// their case. The text may be missing altogether, but the CRLF may not.
bool StatusRest(Reader &r, ImapResponse *out)
{
    if (r.Eat(' ')) {
        if (r.Peek() == '[') {
            std::string_view rest = r.RestOfLine();
            size_t close = rest.find(']');
            if (close == std::string_view::npos)
                return false;
            std::string_view inside = rest.substr(1, close - 1);
            size_t space = inside.find(' ');
            out->code = Upper(inside.substr(0, space));
            if (space != std::string_view::npos)
                out->codeArgs.assign(inside.substr(space + 1));
            std::string_view text = rest.substr(close + 1);
            if (!text.empty() && text[0] == ' ')
                text.remove_prefix(1);
            out->text.assign(text);
        } else {
            out->text.assign(r.RestOfLine());
        }
    }
    return r.EatLineEnd() && r.AtEnd();
}

// A part's parameter list names a file ("name", "filename", or their RFC 2231 forms).
bool NamesFile(const ImapValue &params, std::string_view key)
{
    if (params.kind != ImapValue::List)
        return false;
    // Names and values alternate, so only even items are names, and a last name without a value is
    // ignored.
    for (size_t i = 0; i + 1 < params.items.size(); i += 2) {
        std::string_view name = params.items[i].text;
        // Cuts "filename*0*" down to "filename"; without a star the count is npos and the whole
        // name is compared.
        size_t star = name.find('*');
        if (SameText(name.substr(0, star), key))
            return true;
    }
    return false;
}

// Walks the tree and adds one to count for each leaf that is an attachment. False means the
// structure is malformed; reaching a limit returns true and leaves the count so far standing.
bool CountPart(const ImapValue &part, int depth, size_t *parts, std::uint32_t *count)
{
    if (part.kind == ImapValue::List && part.truncated) {
        // Not all of it was kept: the parts that were are counted, whatever is missing.
        for (const ImapValue &item : part.items)
            if (item.kind == ImapValue::List && depth < 16)
                CountPart(item, depth + 1, parts, count);
        return true;
    }
    if (part.kind != ImapValue::List || part.items.empty())
        return false;
    // Beyond the limits of the MIME walk, parts are not looked at (nor counted).
    if (depth > 16 || ++*parts > MAX_PARTS)
        return true;
    const std::vector<ImapValue> &it = part.items;
    // A multipart begins with its child parts, themselves lists, and the first item that is not a
    // list must be the subtype. What follows the subtype is not read.
    if (it[0].kind == ImapValue::List) {
        size_t i = 0;
        for (; i < it.size() && it[i].kind == ImapValue::List; ++i)
            if (!CountPart(it[i], depth + 1, parts, count))
                return false;
        return i < it.size() && it[i].IsText(); // the subtype
    }
    // type, subtype, parameters, id, description, encoding, size, then per type.
    if (it.size() < 7 || !it[0].IsText() || !it[1].IsText())
        return false;
    // Index of the md5 field. The common fields fill 0 to 6; TEXT adds a line count, and
    // MESSAGE/RFC822 adds an envelope, a body structure and a line count. So the disposition is at
    // 8 for a PDF, 9 for text and 11 for a message. The parts inside an attached message are not
    // visited.
    size_t extension = 7;
    if (SameText(it[0].text, "TEXT"))
        extension = 8;
    else if (SameText(it[0].text, "MESSAGE") && SameText(it[1].text, "RFC822"))
        extension = 10;
    // A file name is enough, even if the disposition is inline or absent. The flag keeps a part
    // with both a name and a disposition from counting twice.
    bool attachment = NamesFile(it[2], "name");
    // md5, then the disposition: ("attachment" ("filename" "a.pdf")).
    if (it.size() > extension + 1) {
        const ImapValue &disposition = it[extension + 1];
        if (disposition.kind == ImapValue::List && !disposition.items.empty()) {
            if (SameText(disposition.items[0].text, "attachment"))
                attachment = true;
            if (disposition.items.size() > 1 && NamesFile(disposition.items[1], "filename"))
                attachment = true;
        }
    }
    if (attachment)
        ++*count;
    return true;
}

} // namespace

bool ParseImapNumber64(std::string_view text, std::uint64_t *number)
{
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum cannot
    // overflow. Leading zeros count towards the limit.
    if (text.empty() || text.size() > 19)
        return false;
    std::uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(ch - '0');
    }
    *number = n;
    return true;
}

bool ParseImapNumber(std::string_view text, std::uint32_t *number)
{
    std::uint64_t n = 0;
    if (!ParseImapNumber64(text, &n) || n > 0xFFFFFFFFu)
        return false;
    *number = static_cast<std::uint32_t>(n);
    return true;
}

// The wire must hold exactly one response, its literals included, and end in CRLF with nothing
// after it. "* 12 FETCH (UID 7)" gives number 12, keyword FETCH and one list value; "+" lines and
// status responses return early, without values.
bool ParseImapResponse(std::string_view wire, ImapResponse *out)
{
    *out = ImapResponse();
    Reader r(wire);
    if (r.Eat('+')) {
        out->tag = "+";
        if (r.Eat(' '))
            out->text.assign(r.RestOfLine());
        return r.EatLineEnd() && r.AtEnd();
    }
    if (r.Eat('*')) {
        out->tag = "*";
    } else {
        std::string_view tag = r.Word();
        if (tag.empty())
            return false;
        out->tag.assign(tag);
    }
    if (!r.Eat(' '))
        return false;
    std::string word = Upper(r.Word());
    if (word.empty())
        return false;
    if (IsStatus(word)) {
        out->status = word;
        return StatusRest(r, out);
    }
    if (out->tag != "*")
        return false; // a tagged response is always a status
    if (isdigit(static_cast<unsigned char>(word[0]))) {
        if (!ParseImapNumber(word, &out->number))
            return false;
        out->hasNumber = true;
        if (!r.Eat(' '))
            return false;
        word = Upper(r.Word());
        if (word.empty())
            return false;
    }
    out->keyword = word;
    // Stays false, since Values drops nothing at depth 0; nested lists carry their own mark.
    bool truncated = false;
    if (r.Eat(' ') && !r.Values(&out->values, 0, '\0', &truncated))
        return false;
    return r.EatLineEnd() && r.AtEnd();
}

// Takes a line without its CRLF and looks only at its tail: "BODY[] {342}" and "BODY[] {342+}"
// both give 342. "{}" is refused because an empty number does not parse.
bool LiteralAtLineEnd(std::string_view line, std::uint64_t *size)
{
    if (line.empty() || line.back() != '}')
        return false;
    size_t open = line.rfind('{');
    if (open == std::string_view::npos)
        return false;
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+')
        digits.remove_suffix(1);
    return ParseImapNumber64(digits, size);
}

// The list alternates names and values: in (UID 7 FLAGS (\Seen)), "FLAGS" matches item 2 and item
// 3 is returned. The pointer leads into fetch, so it is valid only while that value lives
// unchanged.
const ImapValue *FetchItem(const ImapValue &fetch, std::string_view name)
{
    if (fetch.kind != ImapValue::List)
        return nullptr;
    for (size_t i = 0; i + 1 < fetch.items.size(); i += 2)
        if (fetch.items[i].kind == ImapValue::Atom && SameText(fetch.items[i].text, name))
            return &fetch.items[i + 1];
    return nullptr;
}

// False means the text holds a NUL, which neither form takes here; form is then of no use. Line
// breaks, bytes from 0x80 up and a length above MAX_QUOTED call for a literal.
bool ImapStringFormOf(std::string_view text, ImapStringForm *form)
{
    *form = ImapStringForm::Quoted;
    if (text.size() > MAX_QUOTED)
        *form = ImapStringForm::Literal;
    for (unsigned char ch : text) {
        if (ch == '\0')
            return false;
        if (ch == '\r' || ch == '\n' || ch >= 0x80)
            *form = ImapStringForm::Literal;
    }
    return true;
}

// Escapes just the two characters that Quoted unescapes. Nothing else is checked, so text with
// line breaks must be sent as a literal, as ImapStringFormOf decides.
std::string ImapQuoted(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    out += '"';
    return out;
}

// Joins neighbours that are equal or one apart: 3, 4, 4, 5, 9 becomes "3:5,9". Ascending input
// gives the shortest result, as the vector is not sorted here. An empty vector gives an empty
// string.
std::string ImapSequenceSet(const std::vector<std::uint32_t> &uids)
{
    std::string out;
    size_t i = 0;
    while (i < uids.size()) {
        size_t j = i;
        while (j + 1 < uids.size() && (uids[j + 1] == uids[j] || uids[j + 1] == uids[j] + 1))
            ++j;
        if (!out.empty())
            out += ',';
        out += std::to_string(uids[i]);
        if (uids[j] != uids[i])
            out += ':' + std::to_string(uids[j]);
        i = j + 1;
    }
    return out;
}

// An empty set succeeds with no numbers, but an empty item or a trailing comma fails, and so does
// "*", as it is not a number. Order and duplicates are kept.
bool ParseImapSequenceSet(std::string_view set, size_t limit, std::vector<std::uint32_t> *uids)
{
    uids->clear();
    while (!set.empty()) {
        size_t comma = set.find(',');
        std::string_view item = set.substr(0, comma);
        set = comma == std::string_view::npos ? std::string_view() : set.substr(comma + 1);
        if (comma != std::string_view::npos && set.empty())
            return false;
        size_t colon = item.find(':');
        std::uint32_t a = 0, b = 0;
        if (!ParseImapNumber(item.substr(0, colon), &a))
            return false;
        b = a;
        if (colon != std::string_view::npos && !ParseImapNumber(item.substr(colon + 1), &b))
            return false;
        // A range may be written backwards: "5:3" is read as 3, 4, 5.
        if (a > b)
            std::swap(a, b);
        // The range holds b - a + 1 numbers, hence >=. With a limit of 10 and 8 already stored,
        // "1:2" fits and "1:3" does not. Checking before the loop keeps a short text such as
        // "1:4294967295" from filling memory.
        if (b - a >= limit || uids->size() + (b - a) >= limit)
            return false;
        // The counter is 64 bits wide because a 32-bit one would wrap and never pass a b of
        // 4294967295.
        for (std::uint64_t n = a; n <= b; ++n)
            uids->push_back(static_cast<std::uint32_t>(n));
    }
    return true;
}

namespace {

const char MUTF7_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int Mutf7Digit(char ch)
{
    // The length of 64 leaves out the string's terminating NUL.
    const char *at = static_cast<const char *>(memchr(MUTF7_DIGITS, ch, 64));
    return ch != '\0' && at != nullptr ? static_cast<int>(at - MUTF7_DIGITS) : -1;
}

} // namespace

// Printable ASCII stands for itself, with '&' written as "&-"; each run of other UTF-16 units
// becomes '&', base64 digits and '-'. For U+00E9 the 16 bits split into 0, 14 and, after two zero
// bits of padding, 36, giving "&AOk-".
std::string ImapModifiedUtf7(std::u16string_view name)
{
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        char16_t ch = name[i];
        if (ch >= 0x20 && ch <= 0x7E) {
            out += static_cast<char>(ch);
            if (ch == '&')
                out += '-';
            ++i;
            continue;
        }
        out += '&';
        std::uint32_t bits = 0;
        int count = 0;
        while (i < name.size() && (name[i] < 0x20 || name[i] > 0x7E)) {
            bits = (bits << 16) | name[i++];
            count += 16;
            // Fewer than 6 bits are left over from one unit to the next, so at most 21 bits are
            // pending and 32 suffice; older bits are shifted out or masked off.
            while (count >= 6) {
                count -= 6;
                out += MUTF7_DIGITS[(bits >> count) & 63];
            }
        }
        if (count > 0)
            out += MUTF7_DIGITS[(bits << (6 - count)) & 63];
        out += '-';
    }
    return out;
}

// Strict inverse of ImapModifiedUtf7. In "&AOk-" three digits bring 18 bits: the upper 16 are
// U+00E9 and the remaining 2 must be zero.
bool ImapFromModifiedUtf7(std::string_view wire, std::u16string *name)
{
    name->clear();
    size_t i = 0;
    while (i < wire.size()) {
        char ch = wire[i++];
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
            return false;
        if (ch != '&') {
            *name += static_cast<char16_t>(ch);
            continue;
        }
        if (i < wire.size() && wire[i] == '-') {
            *name += u'&';
            ++i;
            continue;
        }
        std::uint32_t bits = 0;
        int count = 0;
        size_t units = 0;
        for (;;) {
            if (i >= wire.size())
                return false; // the run never ends
            char digit = wire[i++];
            if (digit == '-')
                break;
            int value = Mutf7Digit(digit);
            if (value < 0)
                return false;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            count += 6;
            if (count >= 16) {
                count -= 16;
                char16_t unit = static_cast<char16_t>((bits >> count) & 0xFFFF);
                if (unit >= 0x20 && unit <= 0x7E)
                    return false; // printable ASCII is never encoded
                *name += unit;
                ++units;
            }
        }
        // A run holds at least one unit, and what is left over is fewer than 6 zero bits.
        if (units == 0 || count >= 6 || (bits & ((1u << count) - 1)) != 0)
            return false;
    }
    return true;
}

bool ParseImapDate(std::string_view text, std::int64_t *utcSeconds)
{
    // "dd-Mon-yyyy hh:mm:ss +zzzz", the day possibly with a leading space.
    if (!text.empty() && text[0] == ' ')
        text.remove_prefix(1);
    size_t dash = text.find('-');
    // From the first dash on, the format is exactly 24 characters, so this length check makes all
    // the fixed positions below safe to index.
    if (dash == std::string_view::npos || dash < 1 || dash > 2 || text.size() != dash + 24)
        return false;
    auto num = [&](size_t pos, size_t len, int *value) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + (text[i] - '0');
        }
        *value = v;
        return true;
    };
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int day, year, hour, minute, second, zh, zm;
    std::string_view rest = text.substr(dash);
    // "-Mon-yyyy hh:mm:ss +zzzz"
    if (!num(0, dash, &day) || rest[0] != '-' || rest[4] != '-' || rest[9] != ' ' ||
        rest[12] != ':' || rest[15] != ':' || rest[18] != ' ' ||
        (rest[19] != '+' && rest[19] != '-'))
        return false;
    int month = -1;
    for (int m = 0; m < 12; ++m)
        if (SameText(rest.substr(1, 3), months[m]))
            month = m + 1;
    size_t b = dash;
    if (month < 0 || !num(b + 5, 4, &year) || !num(b + 10, 2, &hour) || !num(b + 13, 2, &minute) ||
        !num(b + 16, 2, &second) || !num(b + 20, 2, &zh) || !num(b + 22, 2, &zm))
        return false;
    // Second 60 is let through for leap seconds.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zm > 59 || year < 1970)
        return false;
    // Days from 1970-01-01 to the date (the civil-from-days inverse).
    int y = year - (month <= 2 ? 1 : 0);
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before. An era is 400 years, or 146097 days.
    int era = y / 400;
    int yoe = y - era * 400;
    int mp = (month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01. For that date y is 1969,
    // era 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 - 719468 = 0.
    std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    // The zone is how far local time is ahead of UTC, so it is subtracted at the end: 01:00:00
    // +0100 is 00:00:00 UTC.
    std::int64_t offset = (zh * 60 + zm) * 60;
    if (rest[19] == '-')
        offset = -offset;
    *utcSeconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    return true;
}

// True does not promise a full count: parts beyond the limits, or dropped from a truncated list,
// are missing from it.
bool CountAttachments(const ImapValue &bodyStructure, std::uint32_t *count)
{
    *count = 0;
    size_t parts = 0;
    return CountPart(bodyStructure, 0, &parts, count);
}
