// The attachment count of a message read in pieces: one pass over the lines, with the boundaries
// of the multiparts it is inside on a stack, so no part is scanned twice, and an end as soon as
// the outermost multipart closes. Counts what AttachmentCount counts (the fuzzer holds them to it).
#include "mdcore.h"
#include "text_util.h"

#include <cstring>

namespace mdcore {

AttachmentCounter::AttachmentCounter() { line_.reserve(kLineKeep); }

void AttachmentCounter::Feed(std::string_view bytes)
{
    const char *data = bytes.data();
    std::size_t i = 0, n = bytes.size();
    while (i < n && !done_) {
        const void *found = std::memchr(data + i, '\n', n - i);
        std::size_t end = found ? static_cast<const char *>(found) - data : n;
        if (!skipLine_) {
            std::string_view piece(data + i, end - i);
            if (inHeader_ && header_.size() < kMaxHeaderBlock)
                header_.append(piece.substr(0, kMaxHeaderBlock - header_.size()));
            std::size_t room = kLineKeep - line_.size();
            line_.append(piece.substr(0, room));
            for (std::size_t k = room; k < piece.size() && tail_ == Tail::Blank; ++k) {
                char c = piece[k];
                if (c == '\r')
                    tail_ = Tail::Return;
                else if (!IsWsp(c))
                    tail_ = Tail::Other;
            }
            lineLength_ += piece.size();
            // In a body only a line that starts with "--" can be a delimiter: the rest of any
            // other line is passed over without a look.
            if (!inHeader_ && line_.size() >= 2 && (line_[0] != '-' || line_[1] != '-'))
                skipLine_ = true;
        }
        if (!found)
            return;
        if (inHeader_ && !skipLine_ && header_.size() < kMaxHeaderBlock)
            header_ += '\n';
        i = end + 1;
        if (!skipLine_)
            EndLine(false);
        skipLine_ = false;
        line_.clear();
        lineLength_ = 0;
        tail_ = Tail::Blank;
    }
}

unsigned AttachmentCounter::Finish()
{
    if (!done_ && !skipLine_ && lineLength_ > 0)
        EndLine(true);
    if (!done_ && inHeader_)
        EndHeader();
    done_ = true;
    skipLine_ = false;
    line_.clear();
    lineLength_ = 0;
    return count_;
}

int AttachmentCounter::DelimiterLevel(bool *closing) const
{
    // Outermost first: a line that closes an enclosing part wins over an inner boundary.
    for (std::size_t level = 0; level < delimiters_.size(); ++level) {
        const std::string &d = delimiters_[level];
        if (lineLength_ < d.size() || line_.compare(0, d.size(), d) != 0)
            continue;
        std::size_t q = d.size();
        bool close = lineLength_ >= q + 2 && line_[q] == '-' && line_[q + 1] == '-';
        if (close)
            q += 2;
        while (q < line_.size() && IsWsp(line_[q]))
            ++q;
        bool ok = q < line_.size() ? line_[q] == '\r'
                                   : lineLength_ == line_.size() || tail_ != Tail::Other;
        if (ok) {
            *closing = close;
            return static_cast<int>(level);
        }
    }
    return -1;
}

void AttachmentCounter::EndLine(bool atEnd)
{
    bool closing = false;
    int level = delimiters_.empty() ? -1 : DelimiterLevel(&closing);
    if (!inHeader_) {
        if (level >= 0)
            Delimiter(level, closing, atEnd);
        return;
    }
    bool empty = lineLength_ == 0 || (lineLength_ == 1 && line_[0] == '\r');
    if (level >= 0) {
        header_.resize(lineStart_ < header_.size() ? lineStart_ : header_.size());
        EndHeader();
        if (!done_)
            Delimiter(level, closing, atEnd);
    } else if (empty && !atEnd) {
        header_.resize(lineStart_ < header_.size() ? lineStart_ : header_.size());
        EndHeader();
    } else {
        lineStart_ = header_.size();
    }
}

void AttachmentCounter::EndHeader()
{
    std::string boundary;
    PartKind kind = Classify(ReadPartFields(header_), static_cast<int>(delimiters_.size()),
                             PortableConverter(), &boundary);
    if (kind == PartKind::Children)
        delimiters_.push_back("--" + boundary);
    if (kind == PartKind::Attachment)
        ++count_;
    // A message that is not multipart has said everything in its header.
    if (delimiters_.empty())
        done_ = true;
    inHeader_ = false;
    header_.clear();
    lineStart_ = 0;
}

void AttachmentCounter::Delimiter(int level, bool closing, bool atEnd)
{
    delimiters_.resize(static_cast<std::size_t>(level) + 1);
    if (closing) {
        delimiters_.pop_back();
        if (delimiters_.empty())
            done_ = true; // the rest is the outermost epilogue
        return;
    }
    if (atEnd)
        return; // a delimiter that no line follows starts no part
    if (parts_ >= kMaxMimeParts) {
        done_ = true;
        return;
    }
    ++parts_;
    inHeader_ = true;
    header_.clear();
    lineStart_ = 0;
}

} // namespace mdcore
