#include "engine/nntp/Overview.h"

#include <QByteArray>

std::optional<OverviewLine> parseOverviewLine(QByteArrayView line)
{
    QByteArrayView fields[5];
    qsizetype start = 0;
    for (int i = 0; i < 5; ++i) {
        qsizetype tab = line.indexOf('\t', start);
        if (tab < 0) {
            if (i < 4)
                return std::nullopt;
            tab = line.size();
        }
        fields[i] = line.sliced(start, tab - start);
        start = std::min(tab + 1, line.size());
    }
    bool number = false;
    const long long articleNumber = fields[0].toLongLong(&number);
    if (!number || articleNumber <= 0)
        return std::nullopt;
    return OverviewLine{articleNumber, fields[1], fields[2], fields[4]};
}

std::optional<QByteArray> headerField(QByteArrayView header, QByteArrayView name)
{
    qsizetype lineStart = 0;
    while (lineStart < header.size()) {
        qsizetype lineEnd = header.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = header.size();
        const QByteArrayView line = header.sliced(lineStart, lineEnd - lineStart);
        if (line.size() > name.size() && line[name.size()] == ':'
            && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            // The value runs on over every following line that starts with a blank.
            qsizetype valueEnd = lineEnd;
            while (valueEnd + 1 < header.size() && (header[valueEnd + 1] == ' ' || header[valueEnd + 1] == '\t')) {
                const qsizetype next = header.indexOf('\n', valueEnd + 1);
                valueEnd = next < 0 ? header.size() : next;
            }
            QByteArray value =
                header.sliced(lineStart + name.size() + 1, valueEnd - lineStart - name.size() - 1).toByteArray();
            if (value.endsWith('\r'))
                value.chop(1);
            return value.trimmed();
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}
