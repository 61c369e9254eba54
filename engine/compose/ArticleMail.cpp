#include "engine/compose/ArticleMail.h"

#include "engine/compose/ContentType.h"
#include "engine/compose/ForwardedEntity.h"
#include "engine/compose/MailFields.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"
#include "engine/nntp/ScanListener.h"
#include "mail/mime/RandomText.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// RFC 5536 3.1.3: a message identifier is at most 250 characters long.
constexpr std::size_t longestIdentifier = 250;
// What References keeps: well within the 998 characters of a line, folded at its blanks.
constexpr std::size_t longestReferences = 900;
// The author's name in From, before the group.
constexpr qsizetype longestAuthorName = 200;

// RFC 5322 3.6.4: "<" id-left "@" id-right ">", printable ASCII without blanks or angle
// brackets inside, one "@" between two non-empty sides.
bool isWellFormedIdentifier(std::string_view id)
{
    if (id.size() < 5 || id.size() > longestIdentifier || id.front() != '<' || id.back() != '>')
        return false;
    const std::string_view inside = id.substr(1, id.size() - 2);
    const std::size_t at = inside.find('@');
    return at != 0 && at != std::string_view::npos && at + 1 < inside.size()
           && inside.find('@', at + 1) == std::string_view::npos
           && std::all_of(inside.begin(), inside.end(), [](char c) {
                  const auto b = static_cast<unsigned char>(c);
                  return b > 32 && b < 127 && c != '<' && c != '>';
              });
}

// The well-formed identifiers of a field (References, In-Reply-To), in order.
std::vector<std::string> identifiers(const std::optional<QByteArray> &value)
{
    std::vector<std::string> ids;
    if (!value)
        return ids;
    const std::string_view text(value->constData(), std::size_t(value->size()));
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        const std::size_t close = text.find('>', open);
        if (close == std::string_view::npos)
            break;
        const std::string_view id = text.substr(open, close - open + 1);
        if (isWellFormedIdentifier(id))
            ids.emplace_back(id);
        open = close;
    }
    return ids;
}

// The first identifier and as many of the last as fit in longestReferences.
std::string joinedReferences(const std::vector<std::string> &ids)
{
    std::size_t length = ids.front().size();
    std::size_t firstKept = ids.size();
    while (firstKept > 1 && length + 1 + ids[firstKept - 1].size() <= longestReferences)
        length += 1 + ids[--firstKept].size();
    std::string joined = ids.front();
    for (std::size_t i = firstKept; i < ids.size(); ++i)
        joined += " " + ids[i];
    return joined;
}

// The author in From: the name beside the address ("Jane Doe <jane@example.org>", or the
// older "jane@example.org (Jane Doe)"), or the address when it has none.
QString authorName(const QString &from)
{
    const qsizetype angle = from.lastIndexOf(QLatin1Char('<'));
    QString name;
    QString address = from;
    if (angle >= 0) {
        name = from.left(angle).trimmed();
        address = from.mid(angle + 1).section(QLatin1Char('>'), 0, 0);
    } else if (const qsizetype open = from.indexOf(QLatin1Char('(')); open > 0 && from.endsWith(QLatin1Char(')'))) {
        name = from.mid(open + 1, from.size() - open - 2);
        address = from.left(open);
    }
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        QString unquoted;
        for (qsizetype i = 1; i + 1 < name.size(); ++i) {
            if (name[i] == QLatin1Char('\\') && i + 2 < name.size())
                ++i;
            unquoted += name[i];
        }
        name = unquoted;
    }
    name = name.trimmed();
    return (name.isEmpty() ? address.trimmed() : name).left(longestAuthorName);
}

// The article's date as RFC 5322 3.3 writes it, or nothing when it does not read as one. A
// comment ("(UTC)", which news servers add) is left out first (RFC 5322 3.2.2).
std::optional<std::string> articleDate(const std::optional<QByteArray> &value)
{
    if (!value)
        return std::nullopt;
    QString text;
    int depth = 0;
    for (const QChar c : QString::fromLatin1(*value)) {
        depth += c == QLatin1Char('(') ? 1 : 0;
        if (depth == 0)
            text += c;
        depth -= c == QLatin1Char(')') && depth > 0 ? 1 : 0;
    }
    const QDateTime date = QDateTime::fromString(text.simplified(), Qt::RFC2822Date);
    if (!date.isValid())
        return std::nullopt;
    const int offsetMinutes = date.offsetFromUtc() / 60;
    const int absoluteMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toStdString()
           + (offsetMinutes < 0 ? '-' : '+')
           + QStringLiteral("%1%2")
                 .arg(absoluteMinutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(absoluteMinutes % 60, 2, 10, QLatin1Char('0'))
                 .toStdString();
}

// The article's lines: the header up to the empty line, and the body after it.
struct ArticleLines {
    std::vector<std::string_view> header;
    QByteArray headerBlock; // the header lines with CR LF, for headerField
};

// The header's lines; the body is not looked at.
ArticleLines headerLines(const PackedLines &text)
{
    ArticleLines lines;
    text.forEach([&](std::string_view line) {
        if (line.empty())
            return false;
        lines.header.push_back(line);
        return true;
    });
    lines.headerBlock = articleHeader(text);
    return lines;
}

// The body's lines, after the header's empty line.
std::vector<std::string_view> bodyLines(const PackedLines &text)
{
    std::vector<std::string_view> body;
    bool inHeader = true;
    text.forEach([&](std::string_view line) {
        if (!inHeader)
            body.push_back(line);
        inHeader = inHeader && !line.empty();
        return true;
    });
    return body;
}

// Whether the article goes as text: no MIME, or plain text in US-ASCII (RFC 2045 5.2).
bool isPlainText(const ArticleLines &lines)
{
    const std::optional<QByteArray> typeField = headerField(lines.headerBlock, "Content-Type");
    if (!headerField(lines.headerBlock, "MIME-Version") || !typeField)
        return true;
    const ContentType type = parseContentType(typeField->toStdString());
    const std::string encoding = transferEncoding(
        headerField(lines.headerBlock, "Content-Transfer-Encoding").value_or(QByteArray()).toStdString());
    const auto usAscii = [](const std::pair<std::string, std::string> &parameter) {
        return parameter.first == "charset" && QByteArray::fromStdString(parameter.second).toLower() == "us-ascii";
    };
    return type.type == "text/plain" && std::all_of(type.parameters.begin(), type.parameters.end(), usAscii)
           && (encoding.empty() || encoding == "7bit");
}

// The header lines of the article's own entity: the Content-* fields, with their continuation
// lines.
std::vector<std::string_view> contentFields(const std::vector<std::string_view> &header)
{
    std::vector<std::string_view> fields;
    bool content = false;
    for (const std::string_view line : header) {
        if (!line.starts_with(' ') && !line.starts_with('\t'))
            content = QByteArrayView(line)
                          .first(std::min<qsizetype>(8, qsizetype(line.size())))
                          .compare("Content-", Qt::CaseInsensitive)
                      == 0;
        if (content)
            fields.push_back(line);
    }
    return fields;
}

} // namespace

ArticleMail articleMail(const QString &group, const QString &term, const QByteArray &messageId, const QString &subject,
                        FetchedArticle article, std::size_t cutBytes)
{
    const ArticleLines lines = headerLines(article.text);
    const QByteArray &header = lines.headerBlock;
    const std::string groupName = oneLine(group).toStdString();
    const std::string id = messageId.trimmed().toStdString();
    const bool idWellFormed = isWellFormedIdentifier(id);

    ArticleMail mail;
    mail.subject = oneLine(subject).toStdString();
    const std::string author =
        oneLine(authorName(decodeHeaderValue(headerField(header, "From").value_or(QByteArray())))).toStdString();
    mail.fromName = author.empty() ? groupName : author + " (" + groupName + ")";
    if (idWellFormed)
        mail.headers.push_back("Message-ID: " + id);
    const std::vector<std::string> references = identifiers(headerField(header, "References"));
    if (!references.empty())
        mail.headers.push_back("References: " + joinedReferences(references));
    const std::vector<std::string> inReplyTo = identifiers(headerField(header, "In-Reply-To"));
    if (!inReplyTo.empty() || !references.empty())
        mail.headers.push_back("In-Reply-To: " + (inReplyTo.empty() ? references.back() : inReplyTo.front()));
    if (const std::optional<std::string> date = articleDate(headerField(header, "Date")))
        mail.headers.push_back("Date: " + *date);
    mail.headers.push_back(listIdHeader(group));
    std::string newsgroups =
        oneLine(decodeRawText(headerField(header, "Newsgroups").value_or(QByteArray()))).toStdString();
    std::erase(newsgroups, ' ');
    mail.headers.push_back("X-Newsgroups: " + (newsgroups.empty() ? groupName : newsgroups));
    mail.headers.push_back("X-Vorpa-Term: " + oneLine(term).toStdString());

    std::vector<std::string> first = {"Newsgroup: " + groupName, "Matched term: " + term.toStdString(),
                                      "Message-ID: " + id};
    if (idWellFormed)
        first.push_back("Article: " + newsLink(messageId.trimmed()));
    const std::string cutNote = "[The article is longer than " + std::to_string(cutBytes / (1024 * 1024))
                                + " MB: the rest is left out.]";
    auto text = std::make_shared<PackedLines>();
    if (isPlainText(lines)) {
        for (const std::string &line : first)
            text->append(line);
        text->append("");
        const auto ascii = [](std::string_view line) {
            return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        // Most articles are ASCII, which is UTF-8 as it stands: their text goes on as it came,
        // never copied; an article with 8-bit lines has those decoded one by one.
        if (article.text.forEach(ascii)) {
            text->append(std::move(article.text));
        } else {
            article.text.forEach([&](std::string_view line) {
                if (ascii(line))
                    text->append(line);
                else
                    text->append(decodeRawText(QByteArrayView(line)).toUtf8().toStdString());
                return true;
            });
        }
        if (article.cut)
            text->append(cutNote);
        mail.text = std::move(text);
        return mail;
    }

    // RFC 2046 5.1.1: "=_" never stands in base64 or quoted-printable text, and the random
    // rest in nothing an article could foresee.
    const std::string boundary = "=_" + randomText("0123456789abcdef", 32);
    if (article.cut)
        first.push_back(cutNote + " Its parts end where it was cut.");
    std::string firstBytes;
    for (const std::string &line : first)
        firstBytes += line + "\r\n";
    text->append("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
    text->append("");
    text->append("--" + boundary);
    text->append("Content-Type: text/plain; charset=\"UTF-8\"");
    text->append("Content-Transfer-Encoding: quoted-printable");
    text->append("");
    appendQuotedPrintable(*text, firstBytes);
    text->append("--" + boundary);
    ForwardedEntity(contentFields(lines.header), bodyLines(article.text)).write(*text);
    text->append("--" + boundary + "--");
    mail.text = std::move(text);
    mail.entity = true;
    return mail;
}
