/*
 * Builds the mail that stands in for an article whose own mail could not be delivered. The
 * constructor keeps the group, the Message-ID and the subject, and decodes From and Date out of
 * the raw header. mail() sets these out as labelled lines under the caller's reason, with every
 * value flattened to one line.
 */
#include "engine/ArticleNotice.h"

#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"

namespace {

// A header value on one line of the notice: control characters (line breaks, BEL, ESC) as
// blanks.
std::string oneLine(const QString &text)
{
    // Trimmed first, so a value that ends in a line break leaves no trailing blank.
    QString line = text.trimmed();
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return line.toStdString();
}

QString decodedField(const QByteArray &header, QByteArrayView name)
{
    // A header without the field is decoded as an empty value, so the notice shows an empty From
    // or Date line.
    return decodeHeaderValue(headerField(header, name).value_or(QByteArray()));
}

} // namespace

ArticleNotice::ArticleNotice(const QString &group, const QByteArray &messageId, const QString &subject,
                             const QByteArray &header)
    : m_group(group)
    , m_messageId(messageId)
    , m_subject(subject)
    , m_author(decodedField(header, "From"))
    , m_date(decodedField(header, "Date"))
{
}

ArticleMail ArticleNotice::mail(const QString &why) const
{
    ArticleMail mail;
    mail.subject = "Not mailed: " + oneLine(m_subject);
    auto text = std::make_shared<PackedLines>();
    text->append("An article of " + oneLine(m_group) + " matched, but its own mail could not be delivered:");
    text->append(oneLine(why) + ".");
    text->append("");
    text->append("Group:   " + oneLine(m_group));
    text->append("Subject: " + oneLine(m_subject));
    text->append("From:    " + oneLine(m_author));
    text->append("Date:    " + oneLine(m_date));
    // RFC 5538 2.2: the Message-ID without its angle brackets.
    QByteArray id = m_messageId;
    // Only an ID wrapped at both ends loses its brackets: "<a@b>" becomes "a@b", while "<a@b"
    // stays as it is.
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    text->append("Article: news:" + id.toStdString());
    mail.text = std::move(text);
    return mail;
}
