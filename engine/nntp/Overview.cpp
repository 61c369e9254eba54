/*
 * Parses overview lines, Xref values and header blocks. parseOverviewLine() splits a tab-separated
 * line into its placed fields and looks for an Xref field among the extra ones. newsgroupsOfXref()
 * turns an Xref value into a comma-joined group list, and overviewFormatHasXref() checks the
 * format list for Xref:full. headerField() returns one named header's value, including
 * continuation lines.
 */
#include "engine/nntp/Overview.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

std::optional<OverviewLine> parseOverviewLine(QByteArrayView line)
{
    // The first eight fields by place, then the optional ones by name.
    constexpr int placedFields = 8;
    QByteArrayView fields[placedFields];
    qsizetype start = 0;
    int count = 0;
    // Testing start <= size lets a trailing tab yield a final empty field; four tabs give five
    // fields, the fewest accepted.
    for (; count < placedFields && start <= line.size(); ++count) {
        qsizetype tab = line.indexOf('\t', start);
        if (tab < 0)
            tab = line.size();
        fields[count] = line.sliced(start, tab - start);
        start = tab + 1;
    }
    if (count < 5)
        return std::nullopt;
    bool number = false;
    const long long articleNumber = fields[0].toLongLong(&number);
    if (!number || articleNumber <= 0)
        return std::nullopt;
    // Field 3 and fields 6 and 7 are not kept; with only five fields, fields[5] stays an empty
    // view.
    OverviewLine overview{articleNumber, fields[1], fields[2], fields[4], fields[5], std::nullopt};
    // Once fewer than eight fields were found, start already lies past the end, so no Xref is
    // sought; otherwise the first field starting with "Xref:" wins.
    while (start <= line.size()) {
        qsizetype tab = line.indexOf('\t', start);
        if (tab < 0)
            tab = line.size();
        const QByteArrayView field = line.sliced(start, tab - start);
        if (field.size() >= 5 && field.first(5).compare("Xref:", Qt::CaseInsensitive) == 0) {
            overview.xref = field.sliced(5).trimmed();
            break;
        }
        start = tab + 1;
    }
    return overview;
}

QByteArray newsgroupsOfXref(QByteArrayView xref)
{
    QByteArray groups;
    bool host = true; // the first word names the server
    qsizetype start = 0;
    while (start < xref.size()) {
        qsizetype end = start;
        while (end < xref.size() && xref[end] != ' ' && xref[end] != '\t')
            ++end;
        const QByteArrayView word = xref.sliced(start, end - start);
        start = end + 1;
        // std::exchange skips the first non-empty word and clears the flag: "news.host alt.test:12
        // comp.lang:7" gives "alt.test,comp.lang".
        if (word.isEmpty() || std::exchange(host, false))
            continue;
        // A group's name never holds a comma (RFC 5536 3.1.4): one would split it in two.
        const qsizetype colon = word.lastIndexOf(':');
        if (colon <= 0 || word.first(colon).contains(','))
            continue;
        if (!groups.isEmpty())
            groups += ',';
        groups += word.first(colon);
    }
    return groups;
}

bool overviewFormatHasXref(const QList<QByteArray> &format)
{
    return std::any_of(format.begin(), format.end(), [](const QByteArray &field) {
        return field.trimmed().compare("Xref:full", Qt::CaseInsensitive) == 0;
    });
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
            // Each following line that starts with a space or tab continues the value; its inner
            // line breaks stay, and only the ends are trimmed.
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
