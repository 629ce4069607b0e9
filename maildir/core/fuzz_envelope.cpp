// libFuzzer entry point over the parsers that read mail files. test.sh builds and runs it when
// clang is there (scripts/run-fuzzers.sh); by hand:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
//     maildir/core/fuzz_envelope.cpp \
//     maildir/core/{charset,headers,mime,mime_counter,uniquename,build_message}.cpp
//   ./a.out -max_total_time=60
#include "mdcore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    const mdcore::TextConverter &conv = mdcore::PortableConverter();

    mdcore::Envelope env = mdcore::ParseEnvelope(mdcore::HeaderBlockOf(input), conv);
    unsigned count = mdcore::AttachmentCount(input);
    mdcore::ParsedMessage msg = mdcore::ParseMessage(input, conv);
    // The cheap count and the full parse must agree, and so must the envelope's shortcut.
    if (count != msg.attachments.size())
        std::abort();
    if (!env.multipart && count != (env.singlePartIsAttachment ? 1u : 0u))
        std::abort();
    if (count > mdcore::kMaxMimeParts)
        std::abort();
    // The counter that reads in pieces agrees, however the pieces fall.
    for (std::size_t step : {std::size_t(1), std::size_t(7), size / 3 + 1, size + 1}) {
        mdcore::AttachmentCounter counter;
        for (std::size_t at = 0; at < size && !counter.Done(); at += step)
            counter.Feed(input.substr(at, step));
        if (counter.Finish() != count)
            std::abort();
    }
    // The envelope's one pass over the header block finds what a pass per field finds.
    std::string_view block = mdcore::HeaderBlockOf(input);
    bool hasSubject = false;
    std::string subject = mdcore::HeaderValue(block, "Subject", &hasSubject);
    if (hasSubject != env.hasSubject ||
        mdcore::DecodeHeaderText(subject, conv).find(env.subject) == std::string::npos)
        std::abort();
    if (mdcore::HeaderValue(block, "Message-ID").size() != env.messageId.size())
        std::abort();
    for (const mdcore::Attachment &a : msg.attachments) {
        std::string safe = mdcore::SafeFileName(a.fileName);
        if (safe.empty() || safe.size() > 100 || safe.find_first_of("/\\:") != std::string::npos)
            std::abort();
    }

    mdcore::ParseMailbox(input, conv);
    mdcore::DecodeHeaderText(input, conv);
    mdcore::UniqueName u = mdcore::SplitUniqueName(input);
    std::string flagged = mdcore::WithFlag(input, 'S');
    if (mdcore::SplitUniqueName(flagged).id != u.id)
        std::abort();
    if (mdcore::ShortId(input, 64).size() >= 64 && !input.empty() && input.size() >= 64)
        std::abort();
    return 0;
}
