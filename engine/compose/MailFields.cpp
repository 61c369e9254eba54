#include "engine/compose/MailFields.h"

namespace {

// RFC 2919 2: the list label is a dot-atom-text. A byte outside atext (and "=", which stands
// for the escapes) is written "=XX"; so is a dot that would begin or end the label or follow
// another.
std::string listLabel(const std::string &group)
{
    static constexpr std::string_view atextSpecials = "!#$%&'*+-/?^_`{|}~";
    std::string label;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const char c = group[i];
        const auto b = static_cast<unsigned char>(c);
        const bool atext = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || atextSpecials.find(c) != std::string_view::npos;
        const bool separator = c == '.' && !label.empty() && label.back() != '.' && i + 1 < group.size();
        if (atext || separator) {
            label += c;
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            label += {'=', hex[b >> 4], hex[b & 15]};
        }
    }
    return label;
}

} // namespace

QByteArray articleHeader(const PackedLines &text)
{
    QByteArray header;
    text.forEach([&](std::string_view line) {
        if (line.empty())
            return false;
        header += QByteArrayView(line);
        header += "\r\n";
        return true;
    });
    return header;
}

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

std::string newsLink(const QByteArray &messageId)
{
    QByteArray id = messageId;
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    return "news:" + id.toStdString();
}

std::string listIdHeader(const QString &group)
{
    return "List-Id: <" + listLabel(group.toStdString()) + ".localhost>";
}
