// Whatever a server answers to EHLO, cut into lines anywhere, is read without a fault, and the
// offers it finds are ones its lines name: a line that holds no keyword offers nothing.

#include "mail/EhloReply.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    EhloReply reply;
    std::string offered; // every line after the first, in capitals
    for (bool first = true; input.remaining_bytes() > 0; first = false) {
        const std::string line = input.ConsumeRandomLengthString(600);
        reply.add(line);
        if (!first)
            offered += upper(line) + "\n";
    }
    check(!reply.startTls() || offered.find("STARTTLS") != std::string::npos);
    check(!reply.authPlain() || offered.find("PLAIN") != std::string::npos);
    check(!reply.authLogin() || offered.find("LOGIN") != std::string::npos);
    check(!reply.sizeLimit() || (*reply.sizeLimit() > 0 && offered.find("SIZE") != std::string::npos));
    check(!reply.smtpUtf8() || offered.find("SMTPUTF8") != std::string::npos);
    return 0;
}
