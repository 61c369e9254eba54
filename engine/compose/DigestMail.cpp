/*
 * Builds one digest mail for a group. rowOf reads an article once, splits its header from its
 * body, and keeps the decoded Subject, From and Date with the first non-blank, non-quoted body
 * lines, each cut to lineCharacters. add collects the rows in the order they come. mail() numbers
 * them from 1 under a subject of the group and count, with a List-Id for the group.
 */
#include "engine/compose/DigestMail.h"

#include "engine/compose/ContentType.h"
#include "engine/compose/CountedNoun.h"
#include "engine/compose/MailFields.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"
#include "mail/PackedLines.h"

#include <memory>

namespace {

// A text of the article on one line of the digest, cut at `longest` characters.
QString shortLine(const QString &text, qsizetype longest)
{
    const QString line = oneLine(text);
    // With longest 200, a 250-character subject keeps its first 200 characters plus "...", 203 in
    // all; shorter text is returned as oneLine made it.
    return line.size() > longest ? line.first(longest) + QStringLiteral("...") : line;
}

// A body the row can show as lines: plain text, in no transfer encoding (RFC 2045 6.1: 7bit,
// 8bit or binary, the default 7bit when none is named) and not in MIME parts.
bool showsBody(const QByteArray &header)
{
    const ContentType type = parseContentType(headerField(header, "Content-Type").value_or(QByteArray()).toStdString());
    // A missing or unreadable Content-Type leaves the type empty and counts as text;
    // "multipart/mixed" or "image/png" shows no body.
    if (!type.type.empty() && !type.isText())
        return false;
    const std::string encoding = transferEncoding(
        headerField(header, "Content-Transfer-Encoding").value_or(QByteArray()).toStdString());
    return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

} // namespace

DigestMail::Row DigestMail::rowOf(const PackedLines &article, const QByteArray &messageId, const QString &term)
{
    QByteArray header;
    QList<QByteArray> body;
    bool inBody = false;
    article.forEach([&](std::string_view line) {
        if (!inBody) {
            if (line.empty())
                inBody = true;
            else
                header.append(QByteArrayView(line)).append("\r\n");
            return true;
        }
        // RFC 3676 4.3: the signature starts after "-- ".
        if (line == "-- ")
            return false;
        const QByteArrayView text(line);
        // Blank lines and quoted lines ("> ...") are skipped and do not count toward bodyLines.
        if (!text.trimmed().isEmpty() && !text.startsWith('>'))
            body += text.toByteArray();
        // Returning false stops the walk once bodyLines (4) lines are kept, so the rest of a long
        // article is never read.
        return body.size() < bodyLines;
    });
    Row row;
    row.messageId = messageId;
    row.subject = shortLine(decodeHeaderValue(headerField(header, "Subject").value_or(QByteArray())), lineCharacters);
    row.author = shortLine(decodeHeaderValue(headerField(header, "From").value_or(QByteArray())), lineCharacters);
    row.date = shortLine(decodeHeaderValue(headerField(header, "Date").value_or(QByteArray())), lineCharacters);
    row.term = term;
    // Body lines are gathered before the header is judged and are dropped here when the body is
    // MIME or encoded.
    if (showsBody(header)) {
        for (const QByteArray &line : body)
            row.lines += shortLine(decodeRawText(line), lineCharacters);
    }
    return row;
}

DigestMail::DigestMail(QString group)
    : m_group(std::move(group))
{
}

void DigestMail::add(Row row)
{
    m_rows.push_back(std::move(row));
}

ArticleMail DigestMail::mail() const
{
    // counted gives the singular for exactly one: "1 matching article", otherwise "12 matching
    // articles".
    const QString count = counted(qsizetype(m_rows.size()), "matching article", "matching articles");
    ArticleMail mail;
    mail.headers.push_back(listIdHeader(m_group));
    mail.subject = QStringLiteral("%1: %2").arg(m_group, count).toStdString();
    auto text = std::make_shared<PackedLines>();
    const auto append = [&](const QString &line) { text->append(line.toStdString()); };
    append(QStringLiteral("Newsgroup: ") + m_group);
    append(count);
    int index = 0;
    for (const Row &row : m_rows) {
        // An empty line sets each row apart; the row's number comes from the pre-increment, so the
        // first row is "1.".
        append({});
        append(QStringLiteral("%1. %2").arg(++index).arg(row.subject));
        append(QStringLiteral("   From: ") + row.author);
        append(QStringLiteral("   Date: ") + row.date);
        append(QStringLiteral("   Matched term: ") + shortLine(row.term, lineCharacters));
        append(QStringLiteral("   ") + QString::fromStdString(newsLink(row.messageId)));
        for (const QString &line : row.lines)
            append(QStringLiteral("   | ") + line);
    }
    mail.text = std::move(text);
    return mail;
}
