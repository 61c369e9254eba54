// Any bytes as an overview line or a block of header lines, as a news server may send them:
// read without a crash, a hang or a sanitizer report. A line taken as an overview line has a
// positive number, written as its first field, and fields that lie inside the line without a
// TAB; the groups of its Xref are a list without blanks; a header field found is a value without
// blanks or a CR at its ends.

#include "engine/nntp/Overview.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

bool inside(QByteArrayView field, QByteArrayView line)
{
    return field.isEmpty() || (field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<OverviewLine> line = parseOverviewLine(bytes)) {
        bool ok = false;
        if (line->number <= 0 || bytes.first(bytes.indexOf('\t')).toLongLong(&ok) != line->number || !ok)
            std::abort();
        for (const QByteArrayView field :
             {line->subject, line->from, line->messageId, line->references, line->xref.value_or(QByteArrayView())}) {
            if (field.contains('\t') || !inside(field, bytes))
                std::abort();
        }
        if (line->xref) {
            const QByteArray groups = newsgroupsOfXref(*line->xref);
            if (groups.contains(' ') || groups.contains('\t') || groups.startsWith(',') || groups.endsWith(','))
                std::abort();
        }
    }
    for (const QByteArrayView name : {QByteArrayView("Subject"), QByteArrayView("Message-ID")}) {
        if (const std::optional<QByteArray> value = headerField(bytes, name)) {
            if (*value != value->trimmed())
                std::abort();
        }
    }
    return 0;
}
