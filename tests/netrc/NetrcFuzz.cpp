// Whatever a ~/.netrc holds is read without a fault, and a password found in a UTF-8 file
// without quotes is text of that file: only quoting changes what a value says.

#include "netrc/Netrc.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<NetrcLogin> found = findNetrcLogin(text, QStringLiteral("h"));
    const bool utf8 = QString::fromUtf8(text).toUtf8() == text;
    if (found && utf8 && !text.contains('"') && !text.contains(found->password.toUtf8()))
        std::abort();
    return 0;
}
