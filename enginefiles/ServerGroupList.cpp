#include "enginefiles/ServerGroupList.h"

#include <QFile>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

constexpr QByteArrayView formatLine = "vorpa-groups 1";
constexpr QByteArrayView serverPrefix = "server ";
constexpr QByteArrayView fetchedPrefix = "fetched ";

// A description stays on its line: tabs, CR and LF become blanks.
QByteArray oneLine(QByteArray text)
{
    for (char &c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

} // namespace

QByteArray ServerGroupList::toBytes() const
{
    // Sorted as written, so that a list read and written again is the same; a name listed twice
    // (a server's fault) keeps its lines in their order, for each line's place breaks the tie.
    // Not std::stable_sort: Debian 12's libstdc++ uses a deprecated function in it, which clang
    // 19 reports as an error.
    std::vector<std::pair<ServerGroup, size_t>> lines;
    lines.reserve(groups.size());
    for (const ServerGroup &group : groups)
        lines.push_back({{oneLine(group.name), oneLine(group.description)}, lines.size()});
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) {
        return std::tie(a.first.name, a.second) < std::tie(b.first.name, b.second);
    });

    QByteArray bytes;
    bytes += formatLine;
    bytes += '\n';
    bytes += serverPrefix;
    bytes += oneLine(server.toUtf8()) + '\n';
    bytes += fetchedPrefix;
    bytes += fetched.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    for (const auto &[line, place] : lines) {
        bytes += line.name;
        bytes += '\t';
        bytes += line.description;
        bytes += '\n';
    }
    return bytes;
}

std::optional<ServerGroupList> ServerGroupList::parse(QByteArrayView bytes, QString *failure)
{
    auto refuse = [failure](const QString &why) -> std::optional<ServerGroupList> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    qsizetype pos = 0;
    // The next line without its LF; nothing at the end of the bytes.
    auto nextLine = [&]() -> std::optional<QByteArrayView> {
        if (pos >= bytes.size())
            return std::nullopt;
        const qsizetype lineFeed = bytes.indexOf('\n', pos);
        const qsizetype end = lineFeed < 0 ? bytes.size() : lineFeed;
        const QByteArrayView line = bytes.sliced(pos, end - pos);
        pos = lineFeed < 0 ? end : end + 1;
        return line;
    };

    const std::optional<QByteArrayView> format = nextLine();
    if (!format || *format != formatLine)
        return refuse(QStringLiteral("it is not a group list of vorpa-filter"));
    const std::optional<QByteArrayView> server = nextLine();
    const std::optional<QByteArrayView> fetched = nextLine();
    if (!server || !server->startsWith(serverPrefix) || !fetched || !fetched->startsWith(fetchedPrefix))
        return refuse(QStringLiteral("its heading is incomplete"));
    ServerGroupList list;
    list.server = QString::fromUtf8(server->sliced(serverPrefix.size()));
    list.fetched = QDateTime::fromString(QString::fromLatin1(fetched->sliced(fetchedPrefix.size())), Qt::ISODate);
    if (!list.fetched.isValid())
        return refuse(QStringLiteral("its date cannot be read"));
    // A list cut short by a crash ends without its LF: the torn last line is left out.
    const qsizetype complete = bytes.endsWith('\n') ? bytes.size() : bytes.lastIndexOf('\n') + 1;
    bytes = bytes.first(std::max(complete, pos));
    while (const std::optional<QByteArrayView> line = nextLine()) {
        const qsizetype tab = line->indexOf('\t');
        const QByteArrayView name = tab < 0 ? *line : line->first(tab);
        if (name.isEmpty())
            continue;
        list.groups.push_back({name.toByteArray(), tab < 0 ? QByteArray() : line->sliced(tab + 1).toByteArray()});
    }
    return list;
}

std::optional<ServerGroupList> ServerGroupList::load(QString *failure)
{
    QFile file(QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        if (failure)
            *failure = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    QString why;
    std::optional<ServerGroupList> list = parse(file.readAll(), &why);
    if (!list && failure)
        *failure = QStringLiteral("%1: %2").arg(file.fileName(), why);
    return list;
}
