#pragma once

#include "engine/compose/ArticleMail.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class PackedLines;

// One mail for the matches of one group in one pass, instead of a mail each: a row per match
// with its subject, author, date, the term that matched, a news: link to its Message-ID and
// the first lines of its body, in UTF-8 text. The subject says the group and the count
// ("comp.lang.c: 12 matching articles"). A row keeps only what it shows, never the article.
class DigestMail {
public:
    // The most lines of an article's body a row shows, and the most characters of each.
    static constexpr int bodyLines = 4;
    static constexpr int lineCharacters = 200;

    struct Row {
        QByteArray messageId;
        QString subject;
        QString author;
        QString date;
        QString term;
        QStringList lines; // the first lines of the body
    };

    // What a row shows of an article, as the news server sent it (header, empty line, body).
    // The body's lines are its first ones that are neither blank nor quoted ("> "), up to the
    // signature ("-- "); an article in MIME parts or in a transfer encoding shows none.
    static Row rowOf(const PackedLines &article, const QByteArray &messageId, const QString &term);

    explicit DigestMail(QString group);

    void add(Row row);
    bool empty() const { return m_rows.empty(); }
    std::size_t size() const { return m_rows.size(); }
    ArticleMail mail() const;

private:
    QString m_group;
    std::vector<Row> m_rows;
};
