#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// A newsgroup as the news server lists it: its name (LIST ACTIVE) and its description (LIST
// NEWSGROUPS; empty when the server gives none).
struct ServerGroup {
    QByteArray name;
    QByteArray description;
};

// The news server's groups as vorpa-filter --list-groups leaves them in the working directory
// for the setup window: a first line "vorpa-groups 1", a line "server HOST" and a line
// "fetched DATE" (ISO 8601, UTC), then one line per group, "NAME", a tab and the description,
// sorted by name. UTF-8 with LF; a description's tabs and line breaks are blanks.
struct ServerGroupList {
    static constexpr const char *fileName = "vorpa-groups.txt";

    QString server;
    QDateTime fetched;
    std::vector<ServerGroup> groups;

    QByteArray toBytes() const;
    // Nothing, with why in *failure, when the bytes are not such a list.
    static std::optional<ServerGroupList> parse(QByteArrayView bytes, QString *failure);
    // The list of the working directory; nothing, with why in *failure, when there is none or
    // it cannot be read.
    static std::optional<ServerGroupList> load(QString *failure);
};
