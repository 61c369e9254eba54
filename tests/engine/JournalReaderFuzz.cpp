// Any bytes as vorpa.journal open without a crash, a hang or a sanitizer report, and the
// compaction that opening may do changes no answer: a second opening knows every Message-ID
// of the input in the same state. Each input works in a folder of its own (TempDir).
#include "engine/MailJournal.h"
#include "tests/support/TempDir.h"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

namespace {

const QDateTime now(QDate(2026, 5, 1), QTime(10, 0, 0), QTimeZone::utc());

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TempDir dir;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TempDir::writeFile(MailJournal::fileName, input.toStdString());

    // A small retention, so that compaction runs often.
    MailJournal first(MailJournal::Retention{30, 4});
    first.setClock([] { return now; });
    if (first.open(MailJournal::Access::Append))
        return 0;
    MailJournal second(MailJournal::Retention{30, 4});
    second.setClock([] { return now; });
    if (second.open(MailJournal::Access::Append))
        std::abort(); // what the first opening wrote cannot be read back
    for (const QByteArray &word : input.simplified().split(' ')) {
        if (first.state(word) != second.state(word))
            std::abort();
        if (first.pending(word).size() != second.pending(word).size())
            std::abort();
    }
    return 0;
}
