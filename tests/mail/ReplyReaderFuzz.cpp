// Whatever a server sends, cut into reads anywhere, comes out as the same reply lines: read in
// pieces or in one, nothing is lost or added, no line holds CR LF, a NUL or a LF alone, and the
// reading stops once an unfinished line grows past its limit or a fault shows, as the mail
// component stops there.

#include "mail/ReplyReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Reading {
    std::vector<std::string> lines;
    std::string pending;
    std::size_t consumed = 0; // bytes added before the reading stopped
    bool overlong = false;
    ReplyFault fault = ReplyFault::None;
    bool stopped() const { return overlong || fault != ReplyFault::None; }
};

// Adds the bytes in pieces of the given sizes, in turn, taking the lines after every piece.
Reading readInPieces(std::string_view bytes, const std::vector<std::size_t> &pieceSizes)
{
    ReplyReader reader;
    Reading reading;
    for (std::size_t piece = 0; reading.consumed < bytes.size() && !reading.stopped(); ++piece) {
        const std::size_t size = pieceSizes[piece % pieceSizes.size()];
        reader.add(bytes.substr(reading.consumed, size));
        reading.consumed = std::min(bytes.size(), reading.consumed + size);
        while (const std::optional<ReplyLine> line = reader.next())
            reading.lines.push_back(line->text);
        reading.overlong = reader.overlong();
        reading.fault = reader.fault();
    }
    reading.pending = reader.pending();
    return reading;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> pieceSizes(input.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (std::size_t &pieceSize : pieceSizes)
        pieceSize = input.ConsumeIntegralInRange<std::size_t>(1, 2048);
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const Reading pieces = readInPieces(bytes, pieceSizes);
    const Reading whole = readInPieces(bytes, {bytes.size() + 1});

    // Nothing lost, nothing added: the lines with their CR LF and the rest are what was read.
    std::string joined;
    for (const std::string &line : pieces.lines) {
        check(line.find("\r\n") == std::string::npos);
        check(line.find('\0') == std::string::npos);
        check(line.find('\n') == std::string::npos);
        joined += line + "\r\n";
    }
    check(joined + pieces.pending == bytes.substr(0, pieces.consumed));
    // A fault is in the line that did not come out, and that line is the first of the rest.
    if (pieces.fault == ReplyFault::None)
        check(pieces.pending.find("\r\n") == std::string::npos);
    else
        check(pieces.pending.find_first_of(std::string("\0\n", 2)) < pieces.pending.find("\r\n"));

    // Where the cuts fall changes nothing, unless the reading stopped early on an overlong or
    // faulty line; then what came out so far is where the whole reading begins.
    if (!pieces.stopped()) {
        check(pieces.lines == whole.lines);
        check(pieces.pending == whole.pending);
    } else {
        check(pieces.lines.size() <= whole.lines.size());
        check(std::equal(pieces.lines.begin(), pieces.lines.end(), whole.lines.begin()));
    }
    return 0;
}
