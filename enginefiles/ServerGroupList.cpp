#include "enginefiles/ServerGroupList.h"

#include <QFile>

#include <algorithm>
#include <numeric>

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

// The order of two names as oneLine() writes them (below 0, 0 or above), without copying either.
int writtenOrder(const QByteArray &a, const QByteArray &b)
{
    const auto written = [](char c) { return uchar(c == '\t' || c == '\r' || c == '\n' ? ' ' : c); };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (written(a[i]) != written(b[i]))
            return written(a[i]) < written(b[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

QByteArray ServerGroupList::toBytes() const
{
    // Sorted as written, so that a list read and written again is the same; a name listed twice
    // (a server's fault) keeps its lines in their order, for each line's place breaks the tie.
    // The places are sorted, not copies of the groups: a list of millions of groups is held
    // once, beside its bytes. Not std::stable_sort: Debian 12's libstdc++ uses a deprecated
    // function in it, which clang 19 reports as an error.
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Names hold no tab or line break but from a broken list: the plain comparison of bytes
    // then gives the same order, at the speed of memcmp.
    const bool plainNames = std::none_of(groups.begin(), groups.end(), [](const ServerGroup &group) {
        return group.name.contains('\t') || group.name.contains('\r') || group.name.contains('\n');
    });
    std::sort(order.begin(), order.end(), [this, plainNames](size_t a, size_t b) {
        const int written = plainNames ? groups[a].name.compare(groups[b].name)
                                       : writtenOrder(groups[a].name, groups[b].name);
        return written < 0 || (written == 0 && a < b);
    });

    qsizetype size = 0;
    for (const ServerGroup &group : groups)
        size += group.name.size() + group.description.size() + 2;
    QByteArray bytes;
    bytes.reserve(size + 256);
    bytes += formatLine;
    bytes += '\n';
    bytes += serverPrefix;
    bytes += oneLine(server.toUtf8()) + '\n';
    bytes += fetchedPrefix;
    bytes += fetched.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    for (const size_t place : order) {
        const ServerGroup &group = groups[place];
        bytes += oneLine(group.name);
        bytes += '\t';
        bytes += oneLine(group.description);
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
