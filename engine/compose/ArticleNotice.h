#pragma once

#include "engine/compose/ArticleMail.h"

#include <QByteArray>
#include <QString>

// The short mail that goes to the user in place of a match's own mail when that cannot be
// delivered: the mail server refused it for what it is (too large, its content), or it waited
// too long. It names the group, the article's subject, author and date, why the article's own
// mail did not go, and the article as a news: link (RFC 5538) the user's newsreader opens; UTF-8
// text, small and plain, so that the server that refused the article takes it.
class ArticleNotice {
public:
    // header: the article's header as it came, up to its empty line.
    ArticleNotice(const QString &group, const QByteArray &messageId, const QString &subject, const QByteArray &header);

    // The notice, with why the article's own mail did not go ("the mail server refused it as
    // too large: 552 5.3.4 Message too big").
    ArticleMail mail(const QString &why) const;

private:
    QString m_group;
    QByteArray m_messageId;
    QString m_subject;
    QString m_author;
    QString m_date;
};
