#include "engine/Marks.h"

#include <QFile>
#include <QSaveFile>

namespace {

// The highest article number of a newsrc range list such as "1-100,105,110-120".
std::optional<long long> highestArticle(QByteArrayView ranges)
{
    std::optional<long long> highest;
    for (const QByteArrayView range : QByteArray(ranges.toByteArray()).split(',')) {
        const QByteArrayView trimmed = range.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype dash = trimmed.indexOf('-');
        bool number = false;
        const long long value = (dash < 0 ? trimmed : trimmed.sliced(dash + 1)).toLongLong(&number);
        if (!number || value < 0)
            return std::nullopt;
        highest = std::max(highest.value_or(0), value);
    }
    return highest;
}

} // namespace

bool Marks::load()
{
    m_lines.clear();
    QFile file(QString::fromLatin1(fileName));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray text : file.readAll().split('\n')) {
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.isEmpty())
            continue;
        Line line{{}, text, 0};
        const qsizetype colon = text.indexOf(':');
        if (colon > 0) {
            if (const auto highest = highestArticle(QByteArrayView(text).sliced(colon + 1))) {
                line.group = text.first(colon);
                line.mark = *highest;
            } else if (text.sliced(colon + 1).trimmed().isEmpty()) {
                line.group = text.first(colon);
            }
        }
        m_lines += line;
    }
    return true;
}

bool Marks::save() const
{
    QByteArray content;
    for (const Line &line : m_lines) {
        if (line.group.isEmpty())
            content += line.text;
        else
            content += line.group + ": " + (line.mark > 0 ? "1-" + QByteArray::number(line.mark) : QByteArray());
        content += '\n';
    }
    QSaveFile file(QString::fromLatin1(fileName));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

std::optional<long long> Marks::mark(const std::string &group) const
{
    for (const Line &line : m_lines) {
        if (line.group == QByteArrayView(group))
            return line.mark;
    }
    return std::nullopt;
}

void Marks::setMark(const std::string &group, long long lastArticle)
{
    for (Line &line : m_lines) {
        if (line.group == QByteArrayView(group)) {
            line.mark = lastArticle;
            return;
        }
    }
    m_lines += Line{QByteArray::fromStdString(group), {}, lastArticle};
}
