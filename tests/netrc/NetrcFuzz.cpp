// Any bytes as ~/.netrc: read without a crash, a hang or a sanitizer report; a password found in
// a UTF-8 file without quotes is text of that file (only quoting changes what a value says); and
// an entry that ends before the bytes begin is found for its host whatever they hold; and a
// login written into the bytes is read back.

#include "netrc/Netrc.h"
#include "netrc/NetrcWriter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<NetrcLogin> found = findNetrcLogin(text, QStringLiteral("h"));
    const bool utf8 = QString::fromUtf8(text).toUtf8() == text;
    if (found && utf8 && !text.contains('"') && !text.contains(found->password.toUtf8()))
        std::abort();
    const QByteArray ours = "machine fuzz.invalid login ann password s3cret\nmachine other.invalid\n" + text;
    const std::optional<NetrcLogin> login = findNetrcLogin(ours, QStringLiteral("fuzz.invalid"));
    if (!login || login->login != u"ann" || login->password != u"s3cret")
        std::abort();
    // A login written into any file is the one read back from it.
    const QByteArray written = withNetrcLogin(text, QStringLiteral("h"), QStringLiteral("bob"),
                                              QStringLiteral("a \"b\\"));
    const std::optional<NetrcLogin> stored = findNetrcLogin(written, QStringLiteral("h"));
    if (!stored || stored->login != u"bob" || stored->password != u"a \"b\\")
        std::abort();
    return 0;
}
