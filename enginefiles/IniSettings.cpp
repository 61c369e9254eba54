#include "enginefiles/IniSettings.h"

#include "durable/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

constexpr const char *mailSection = "mail";
constexpr const char *deliveryKey = "delivery";
constexpr const char *eachLimitKey = "each-limit";
constexpr const char *loginKey = "login";
constexpr const char *oauth2CommandKey = "oauth2-command";
constexpr const char *filtersSection = "filters";
constexpr const char *followRepliesKey = "follow-replies";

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

using LoginKind = IniSettings::LoginKind;

constexpr std::array<std::pair<LoginKind, const char *>, 3> loginWords = {{
    {LoginKind::Password, "password"},
    {LoginKind::OnlineAccount, "online-account"},
    {LoginKind::TokenCommand, "oauth2-command"},
}};

QByteArray loginWord(LoginKind kind)
{
    return std::find_if(loginWords.begin(), loginWords.end(), [kind](const auto &word) { return word.first == kind; })
        ->second;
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

// The value of the first line of key in section, as written (trimmed): QSettings would take
// quotes and backslashes for its own escapes and commas for a list. None when no line has it.
std::optional<QByteArray> rawValue(const QByteArray &file, const QByteArray &wantedSection, const QByteArray &key)
{
    QByteArray section;
    for (const QByteArray &line : file.split('\n')) {
        if (const std::optional<QByteArray> opened = sectionOf(line))
            section = *opened;
        else if (section == wantedSection && keyOf(line) == key)
            return line.mid(line.indexOf('=') + 1).trimmed();
    }
    return std::nullopt;
}

// [mail] login and oauth2-command of the file's text.
IniSettings::MailLogin readMailLogin(const QByteArray &file, QStringList &problems)
{
    IniSettings::MailLogin login;
    if (const std::optional<QByteArray> command = rawValue(file, mailSection, oauth2CommandKey))
        login.oauth2Command = QString::fromUtf8(*command);
    const std::optional<QByteArray> kind = rawValue(file, mailSection, loginKey);
    if (!kind) {
        if (!login.oauth2Command.isEmpty())
            login.kind = LoginKind::TokenCommand;
        return login;
    }
    const auto known = std::find_if(loginWords.begin(), loginWords.end(), [&](const auto &word) {
        return kind->compare(word.second, Qt::CaseInsensitive) == 0;
    });
    if (known == loginWords.end()) {
        problems += problem(loginKey, QString::fromUtf8(*kind),
                            QStringLiteral("password, online-account or oauth2-command"), QStringLiteral("password"));
    } else if (known->first == LoginKind::TokenCommand && login.oauth2Command.isEmpty()) {
        problems += problem(loginKey, QString::fromUtf8(*kind), QStringLiteral("usable without an oauth2-command"),
                            QStringLiteral("password"));
    } else {
        login.kind = known->first;
    }
    return login;
}

} // namespace

struct IniSettings::KeyLine {
    QByteArray section;
    QByteArray key;
    QByteArray value;
    QByteArray line() const { return key + '=' + value; }
};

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
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        settings.mailLogin = readMailLogin(file.readAll(), settings.problems);
    settings.notifyMailed = ini.value(QStringLiteral("notify/mailed"), false).toBool();
    const QString filtersPrefix = QString::fromLatin1(filtersSection) + QLatin1Char('/');
    settings.followReplies = ini.value(filtersPrefix + QString::fromLatin1(followRepliesKey), false).toBool();
    return settings;
}

std::optional<QString> IniSettings::save(const QString &path, const Shown &shown)
{
    return saveKeys(path, {
                              {mailSection, deliveryKey, deliveryWord(shown.mail.delivery)},
                              {mailSection, eachLimitKey, QByteArray::number(shown.mail.eachLimit)},
                              {filtersSection, followRepliesKey, shown.followReplies ? "true" : "false"},
                          });
}

std::optional<QString> IniSettings::saveMailLogin(const QString &path, const MailLogin &login)
{
    // A line end would end the value and start a line of the user's own making.
    QByteArray command = login.oauth2Command.toUtf8();
    command.replace('\r', ' ').replace('\n', ' ');
    return saveKeys(path, {
                              {mailSection, loginKey, loginWord(login.kind)},
                              {mailSection, oauth2CommandKey, command.trimmed()},
                          });
}

std::optional<QString> IniSettings::saveKeys(const QString &path, const std::vector<KeyLine> &keys)
{
    QByteArray old;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        old = file.readAll();
    }
    // The lines as they stand, without their LF (a CR before it stays in the line); a last
    // line without one gets one.
    QList<QByteArray> lines = old.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    std::vector<bool> written(keys.size());
    // Where a section's missing keys go: after the last line of the first section of its name
    // that is not blank.
    std::map<QByteArray, qsizetype> sectionEnds;
    QByteArray section; // the section the line is in; empty before the first
    bool inFirstOfItsName = false;
    QList<QByteArray> result;
    for (const QByteArray &line : lines) {
        if (const std::optional<QByteArray> opened = sectionOf(line)) {
            section = *opened;
            inFirstOfItsName = !sectionEnds.contains(section);
            result += line;
            if (inFirstOfItsName)
                sectionEnds[section] = result.size();
            continue;
        }
        const QByteArray key = keyOf(line);
        const auto found = std::find_if(keys.begin(), keys.end(), [&](const KeyLine &shownKey) {
            return !key.isEmpty() && shownKey.section == section && shownKey.key == key;
        });
        if (found == keys.end()) {
            result += line;
        } else {
            // A second line of a key would leave the reader a choice: it goes.
            const std::size_t index = std::size_t(found - keys.begin());
            if (written[index])
                continue;
            written[index] = true;
            result += found->line();
        }
        if (inFirstOfItsName && !line.trimmed().isEmpty())
            sectionEnds[section] = result.size();
    }
    // The keys not written yet, by section in the table's order: into the section where it
    // stands (from the last place in the file to the first, so that each place still holds),
    // else in a section added at the end.
    std::vector<std::pair<qsizetype, QList<QByteArray>>> insertions;
    QList<QByteArray> sectionsDone;
    for (const KeyLine &first : keys) {
        if (sectionsDone.contains(first.section))
            continue;
        sectionsDone += first.section;
        QList<QByteArray> missing;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].section == first.section && !written[i])
                missing += keys[i].line();
        }
        if (missing.isEmpty())
            continue;
        if (const auto end = sectionEnds.find(first.section); end != sectionEnds.end()) {
            insertions.emplace_back(end->second, missing);
            continue;
        }
        if (!result.isEmpty() && !result.back().trimmed().isEmpty())
            result += QByteArray();
        result += '[' + first.section + ']';
        result += missing;
    }
    std::sort(insertions.begin(), insertions.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[at, missing] : insertions) {
        for (qsizetype i = 0; i < missing.size(); ++i)
            result.insert(at + i, missing[i]);
    }
    QByteArray bytes = result.join('\n');
    bytes += '\n';
    return replaceFile(path, bytes);
}
