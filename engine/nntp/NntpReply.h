#pragma once

#include <QByteArray>
#include <QString>

// The status codes a news server answers with that this client acts on (RFC 3977 3.2 and
// the sections named; RFC 4643 for the login, RFC 8054 for compression). A code's meaning
// may depend on the command it answers; the comment says where.
namespace NntpCode {
constexpr int HelpFollows = 100; // HELP (RFC 3977 7.2)
constexpr int CapabilitiesFollow = 101; // RFC 3977 5.2
constexpr int PostingAllowed = 200; // the greeting (RFC 3977 5.1)
constexpr int PostingProhibited = 201; // the greeting, reading only
constexpr int CompressionActive = 206; // RFC 8054 2.2
constexpr int GroupSelected = 211; // GROUP, and LISTGROUP with its list (RFC 3977 6.1)
constexpr int ListFollows = 215; // LIST (RFC 3977 7.6)
constexpr int ArticleFollows = 220; // ARTICLE (RFC 3977 6.2.1)
constexpr int HeadFollows = 221; // HEAD (6.2.2); also XHDR's list (RFC 2980 2.6)
constexpr int BodyFollows = 222; // BODY (RFC 3977 6.2.3)
constexpr int OverviewFollows = 224; // OVER and XOVER (RFC 3977 8.3)
constexpr int HeadersFollow = 225; // HDR (RFC 3977 8.5)
constexpr int NewArticlesFollow = 230; // NEWNEWS (RFC 3977 7.4)
constexpr int NewGroupsFollow = 231; // NEWGROUPS (RFC 3977 7.3)
constexpr int LoggedIn = 281; // AUTHINFO (RFC 4643 2.3)
constexpr int PasswordWanted = 381; // AUTHINFO USER: send AUTHINFO PASS
constexpr int ServiceEnds = 400; // the server is closing the session (RFC 3977 3.2.1)
constexpr int NoSuchGroup = 411;
constexpr int NoCurrentArticle = 420; // servers before RFC 3977 say it of an empty range
constexpr int NoArticleWithNumber = 423; // also an empty range to OVER (RFC 3977 8.3.2)
constexpr int NoArticleWithId = 430;
constexpr int LoginWanted = 480; // RFC 4643 2.1
constexpr int LoginRefused = 481; // the user name or password is wrong
constexpr int LoginNotNow = 482; // out of sequence, or too many connections for the user
constexpr int UnknownCommand = 500;
constexpr int SyntaxError = 501;
constexpr int NotPermitted = 502; // this session may not use the command (RFC 3977 3.2.1)
} // namespace NntpCode

// A status line: the three-digit code and the whole line without its CR LF.
struct NntpReply {
    int code = 0;
    QByteArray line;
};

// The code and line of a status line; code 0 when it starts with no three digits.
NntpReply parseReply(const QByteArray &line);

// Whether a status code is followed by a multi-line block (RFC 3977 3.2; 211 only after
// LISTGROUP, so not here).
bool announcesBlock(int code);

// Whether a reply to MODE READER or a reading command says that this session may not read
// (RFC 4643 2.3: a login wanted, refused, or not now; RFC 3977 3.2.1: no permission).
bool refusesReading(int code);

// A server's text (a reply, a group's description): UTF-8 when it is (RFC 3977 3.1), else
// Latin-1, as servers before it wrote.
QString serverText(QByteArrayView bytes);

// A server's reply as the log, --check and the window show it: its first 200 characters as
// serverText() reads them, with control characters shown as spaces.
QString replyText(const NntpReply &reply);
