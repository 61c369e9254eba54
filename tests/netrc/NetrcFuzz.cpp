// Any bytes as ~/.netrc: read without a crash, a hang or a sanitizer report; a login found
// holds no blank, and an entry that ends before the bytes begin is found for its host
// whatever they hold.

#include "netrc/Netrc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

bool blankFree(const QString &text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &host : {QStringLiteral("news.example"), QStringLiteral("127.0.0.1")}) {
        if (const std::optional<NetrcLogin> login = findNetrcLogin(text, host)) {
            if (!blankFree(login->login) || !blankFree(login->password))
                std::abort();
        }
    }
    const QByteArray ours = "machine fuzz.invalid login ann password s3cret\nmachine other.invalid\n" + text;
    const std::optional<NetrcLogin> login = findNetrcLogin(ours, QStringLiteral("fuzz.invalid"));
    if (!login || login->login != u"ann" || login->password != u"s3cret")
        std::abort();
    return 0;
}
