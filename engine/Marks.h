#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <string>

// The last article scanned in each group, kept in vorpa.newsrc beside config.txt in the form
// news readers use ("group: 1-12345"). Saving writes a new file and puts it in place, so a
// crash leaves either the old marks or the new ones. Lines the engine does not understand
// (another reader's groups, unsubscribed "group!" lines) are kept as they were.
class Marks {
public:
    static constexpr const char *fileName = "vorpa.newsrc";

    // Reads the file; a missing file holds no marks. False when it exists and cannot be read.
    bool load();
    // False when the file could not be written; the old file stays.
    bool save() const;

    std::optional<long long> mark(const std::string &group) const;
    void setMark(const std::string &group, long long lastArticle);

private:
    struct Line {
        QByteArray group; // empty for a line kept as it was
        QByteArray text;
        long long mark = 0;
    };
    QList<Line> m_lines;
};
