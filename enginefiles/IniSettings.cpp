#include "enginefiles/IniSettings.h"

#include "durable/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <array>

namespace {

constexpr const char *mailSection = "mail";
constexpr const char *deliveryKey = "delivery";
constexpr const char *eachLimitKey = "each-limit";

// QSettings reads a value with commas as a list: it is taken back as written.
QString valueText(const QVariant &value)
{
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QStringLiteral(", "))
                                                    : value.toString();
}

QString problem(const char *key, const QString &value, const QString &wanted, const QString &used)
{
    return QStringLiteral("%1: [%2] %3 \"%4\" is not %5; %6 is used")
        .arg(QString::fromLatin1(IniSettings::fileName), QString::fromLatin1(mailSection), QString::fromLatin1(key),
             value, wanted, used);
}

QByteArray deliveryWord(IniSettings::Delivery delivery)
{
    return delivery == IniSettings::Delivery::Digest ? "digest" : "each";
}

// The section a line opens ("[mail]" opens "mail"), or nothing when it opens none.
std::optional<QByteArray> sectionOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[') && trimmed.endsWith(']'))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

// The key of a "key=value" line; empty for a comment, a blank line or a section.
QByteArray keyOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.startsWith(';') || trimmed.startsWith('#') || equals < 0)
        return {};
    return trimmed.first(equals).trimmed();
}

} // namespace

IniSettings IniSettings::read(const QString &path)
{
    IniSettings settings;
    if (!QFileInfo(path).isFile())
        return settings;
    const QSettings ini(path, QSettings::IniFormat);
    const QString prefix = QString::fromLatin1(mailSection) + QLatin1Char('/');
    const QVariant delivery = ini.value(prefix + QString::fromLatin1(deliveryKey));
    if (delivery.isValid()) {
        const QString text = valueText(delivery).trimmed();
        if (text.compare(QLatin1String("digest"), Qt::CaseInsensitive) == 0)
            settings.mail.delivery = Delivery::Digest;
        else if (text.compare(QLatin1String("each"), Qt::CaseInsensitive) != 0)
            settings.problems += problem(deliveryKey, text, QStringLiteral("each or digest"), QStringLiteral("each"));
    }
    const QVariant limit = ini.value(prefix + QString::fromLatin1(eachLimitKey));
    if (limit.isValid()) {
        const QString text = valueText(limit).trimmed();
        bool number = false;
        const int value = text.toInt(&number);
        if (number && value >= 0)
            settings.mail.eachLimit = value;
        else
            settings.problems += problem(eachLimitKey, text, QStringLiteral("a whole number of 0 or more"),
                                         QString::number(defaultEachLimit));
    }
    settings.notifyMailed = ini.value(QStringLiteral("notify/mailed"), false).toBool();
    settings.followReplies = ini.value(QStringLiteral("filters/follow-replies"), false).toBool();
    return settings;
}

std::optional<QString> IniSettings::saveMail(const QString &path, const Mail &mail)
{
    QByteArray old;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        old = file.readAll();
    }
    const std::array<std::pair<QByteArray, QByteArray>, 2> keys = {{
        {deliveryKey, deliveryWord(mail.delivery)},
        {eachLimitKey, QByteArray::number(mail.eachLimit)},
    }};
    const auto lineOf = [](const std::pair<QByteArray, QByteArray> &key) { return key.first + '=' + key.second; };
    // The lines as they stand, without their LF (a CR before it stays in the line); a last
    // line without one gets one.
    QList<QByteArray> lines = old.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    std::array<bool, 2> written = {false, false};
    // Where the missing keys go: after the last line of the first [mail] section that is not
    // blank; -1 while there is none.
    qsizetype endOfMail = -1;
    bool inMail = false; // in a [mail] section
    bool inFirstMail = false;
    QList<QByteArray> result;
    for (const QByteArray &line : lines) {
        if (const std::optional<QByteArray> section = sectionOf(line)) {
            inMail = *section == mailSection;
            inFirstMail = inMail && endOfMail < 0;
            result += line;
            if (inFirstMail)
                endOfMail = result.size();
            continue;
        }
        const QByteArray key = inMail ? keyOf(line) : QByteArray();
        const auto found = std::find_if(keys.begin(), keys.end(), [&](const auto &pair) { return pair.first == key; });
        if (found == keys.end()) {
            result += line;
        } else {
            // A second line of a key would leave the reader a choice: it goes.
            const std::size_t index = std::size_t(found - keys.begin());
            if (written[index])
                continue;
            written[index] = true;
            result += lineOf(*found);
        }
        if (inFirstMail && !line.trimmed().isEmpty())
            endOfMail = result.size();
    }
    QList<QByteArray> missing;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!written[i])
            missing += lineOf(keys[i]);
    }
    if (endOfMail < 0) {
        if (!result.isEmpty() && !result.back().trimmed().isEmpty())
            result += QByteArray();
        result += '[' + QByteArray(mailSection) + ']';
        result += missing;
    } else {
        for (qsizetype i = 0; i < missing.size(); ++i)
            result.insert(endOfMail + i, missing[i]);
    }
    QByteArray bytes = result.join('\n');
    bytes += '\n';
    return replaceFile(path, bytes);
}
