/*
 * Builds the plain mail sent in place of an article's own mail. The constructor keeps the group,
 * identifier and subject, and decodes the author and date from the raw header once. mail() later
 * lays these out as text lines under the given reason, with a List-Id for the group and a news:
 * link.
 */
#include "engine/compose/ArticleNotice.h"

#include "engine/compose/MailFields.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"

namespace {

QString decodedField(const QByteArray &header, QByteArrayView name)
{
    // An absent field is decoded from an empty value instead of failing.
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
    mail.headers.push_back(listIdHeader(m_group));
    mail.subject = "Not mailed: " + oneLine(m_subject).toStdString();
    auto text = std::make_shared<PackedLines>();
    text->append("An article of " + oneLine(m_group).toStdString()
                 + " matched, but its own mail could not be delivered:");
    // The reason gets a full stop here, so callers pass it without one.
    text->append(oneLine(why).toStdString() + ".");
    text->append("");
    text->append("Group:   " + oneLine(m_group).toStdString());
    text->append("Subject: " + oneLine(m_subject).toStdString());
    text->append("From:    " + oneLine(m_author).toStdString());
    text->append("Date:    " + oneLine(m_date).toStdString());
    text->append("Article: " + newsLink(m_messageId));
    mail.text = std::move(text);
    return mail;
}
