#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <string>

// The last article scanned in each group, kept in vorpa.newsrc beside config.txt in the form
// news readers use and write: "group: 1-12345", or "group! 1-12345" for a group the reader
// does not subscribe to (the "!" stays when the engine writes the line back), "group:" alone
// for a group with no article read yet. Names and ranges may be padded with blanks. Saving
// writes a new file and puts it in place (durable/DurableFile.h), through a link to a reader's
// own file, so a crash or a full disk leaves the old marks or the new ones whole, and it costs
// time in proportion to the file.
//
// Only the lines of groups whose mark the engine moved are written anew; every other line
// (another reader's groups, lines the engine cannot read) stays byte for byte. A group has
// one line: its first; a later line for the same group is kept as it is and means nothing.
class Marks {
public:
    static constexpr const char *fileName = "vorpa.newsrc";

    struct UnreadableLine {
        int number = 0; // from 1
        QByteArray text;
    };

    // Reads the file; a missing file holds no marks. False when it exists and cannot be read.
    bool load();
    // False when the file could not be written (and why, in failure); the old file stays.
    bool save(QString *failure = nullptr) const;

    // Lines that name no group or whose ranges cannot be read, in the order of the file.
    const QList<UnreadableLine> &unreadableLines() const { return m_unreadable; }

    // The mark of a group; nothing for a group without a line, or with "group:" alone.
    std::optional<long long> mark(const std::string &group) const;
    // True when the group's line is one of the unreadable ones: the engine neither scans the
    // group from a guess nor writes a second line for it.
    bool isUnreadable(const std::string &group) const;
    void setMark(const std::string &group, long long lastArticle);

private:
    struct Line {
        QByteArray group; // empty for a line that is no group's
        QByteArray text; // as read, without its LF
        char separator = ':';
        std::optional<long long> mark;
        bool unreadable = false;
        bool changed = false; // written anew from group, separator and mark
    };
    QList<Line> m_lines;
    QHash<QByteArray, qsizetype> m_lineOfGroup;
    QList<UnreadableLine> m_unreadable;
};
