/*
 * Parses a news server's status line into its three-digit code and sorts codes into two groups:
 * those that open a multi-line block and those that refuse reading. It also decodes server bytes
 * for display, and replyText() runs serverText() over the stored line before cutting and cleaning
 * it.
 */
#include "engine/nntp/NntpReply.h"

#include <QStringDecoder>

#include <cctype>

NntpReply parseReply(const QByteArray &line)
{
    NntpReply reply;
    reply.line = line;
    // The code counts only when the three digits end the line or a space follows them: "211 3 1 3
    // g" gives 211, while "2115" and "21a" keep code 0.
    if (line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2]))
        && (line.size() == 3 || line[3] == ' '))
        reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return reply;
}

bool announcesBlock(int code)
{
    switch (code) {
    case NntpCode::HelpFollows:
    case NntpCode::CapabilitiesFollow:
    case NntpCode::ListFollows:
    case NntpCode::ArticleFollows:
    case NntpCode::HeadFollows:
    case NntpCode::BodyFollows:
    case NntpCode::OverviewFollows:
    case NntpCode::HeadersFollow:
    case NntpCode::NewArticlesFollow:
    case NntpCode::NewGroupsFollow:
        return true;
    default:
        return false;
    }
}

bool refusesReading(int code)
{
    return code == NntpCode::LoginWanted || code == NntpCode::LoginRefused || code == NntpCode::LoginNotNow
           || code == NntpCode::NotPermitted;
}

QString serverText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    // The stateless decoder sets hasError() on any invalid UTF-8, and the whole input is then read
    // again as Latin-1, one character per byte.
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

QString replyText(const NntpReply &reply)
{
    QString text = serverText(reply.line);
    text.truncate(200);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text;
}
