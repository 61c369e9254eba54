#include "engine/HeaderValues.h"

namespace {

// clang-format off
constexpr struct { TermField field; QLatin1StringView name; } namedFields[] = {
    {TermField::Subject,      QLatin1StringView("Subject")},
    {TermField::From,         QLatin1StringView("From")},
    {TermField::Organization, QLatin1StringView("Organization")},
    {TermField::Newsgroups,   QLatin1StringView("Newsgroups")},
};
// clang-format on

// A line of a whole header: its field by its name, and where its value begins.
HeaderValue headerLine(QStringView line)
{
    HeaderValue value{TermField::Ticked, line, 0, true};
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return value; // no field name: the whole line is its value
    const QStringView name = line.first(colon);
    for (const auto &named : namedFields) {
        if (name.compare(named.name, Qt::CaseInsensitive) == 0)
            value.field = named.field;
    }
    value.valueStart = colon + 1;
    while (value.valueStart < line.size() && line[value.valueStart] == QLatin1Char(' '))
        ++value.valueStart;
    return value;
}

// Where the field that begins at start ends: its line goes on over the lines that begin with a
// blank (a folded field, RFC 5322 2.2.3), so a term matches across the fold as in the overview.
qsizetype fieldEnd(QStringView header, qsizetype start)
{
    qsizetype end = header.indexOf(QLatin1Char('\n'), start);
    while (end >= 0 && end + 1 < header.size() && header[end + 1] == QLatin1Char(' '))
        end = header.indexOf(QLatin1Char('\n'), end + 1);
    return end < 0 ? header.size() : end;
}

} // namespace

std::vector<HeaderValue> headerValues(const ScannedArticle &article, const ScanFields &fields)
{
    std::vector<HeaderValue> values;
    if (fields.fullHeader) {
        const QStringView header(article.header);
        qsizetype start = 0;
        while (start < header.size()) {
            const qsizetype end = fieldEnd(header, start);
            QStringView line = header.sliced(start, end - start);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.isEmpty())
                values.push_back(headerLine(line));
            start = end + 1;
        }
        return values;
    }
    values.push_back({TermField::Subject, article.subject, 0, fields.subject});
    if (article.from)
        values.push_back({TermField::From, *article.from, 0, fields.sender});
    if (article.organization)
        values.push_back({TermField::Organization, *article.organization, 0, fields.organization});
    if (article.newsgroups)
        values.push_back({TermField::Newsgroups, *article.newsgroups, 0, false});
    return values;
}
