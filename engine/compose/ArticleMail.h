#pragma once

#include "mail/PackedLines.h"
#include "mail/SendMailTypes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>

struct FetchedArticle;

// One mail about one article, or about several (a digest), as ArticleMailer sends it; every
// text in UTF-8.
struct ArticleMail {
    std::string subject;
    // The display name beside the user's address in From; empty: the mailer's own.
    std::string fromName;
    // Header lines "Name: value" beside From, To and Subject, none with a control character.
    // The mailer adds a Date and a Message-ID of its own to a mail that has none.
    StringList headers;
    // Lines of plain text; or, with `entity`, the mail's MIME entity (its Content-* lines, an
    // empty line, its body), every line ready to go (SendMail's OwnerEntity).
    std::shared_ptr<const PackedLines> text;
    bool entity = false;
};

// The mail of an article that matched `term` in `group`, with the article's own identity, so
// that a mail client threads and sorts it:
// - Message-ID, References and In-Reply-To are the article's, each identifier that is not
//   well-formed (RFC 5322 3.6.4, at most 250 characters) dropped; In-Reply-To, when the
//   article has none, is the last of References, the article it answers (RFC 5322 3.6.4 puts
//   the parent's identifier there, and clients that read In-Reply-To alone then thread it
//   too). References keeps its first identifier and as many of the last as fit in 900
//   characters, the shortening RFC 5322 3.6.4 describes.
// - Date is the article's when it reads as an RFC 5322 date, written again in that form;
//   otherwise the mailer gives the mail's own.
// - From's name is the article's author (encoded words decoded) and the group: "Jane Doe
//   (comp.lang.c)".
// - List-Id names the group (RFC 2919): "<comp.lang.c.localhost>", the group's name as the
//   list label and "localhost", the namespace RFC 2919 3 gives lists that no domain owns; a
//   byte that a label may not hold is written "=XX", so every group has one id, always the
//   same.
// - X-Newsgroups carries the article's Newsgroups, X-Vorpa-Term the term.
// No value taken from the article keeps a control character.
//
// The text: the first lines (the group, the term, the Message-ID and its news: link, RFC
// 5538), then the article. A MIME article, other than plain text in US-ASCII, is forwarded as
// written (ForwardedEntity) after a text part of the first lines, in a multipart/mixed; any
// other goes as text, its lines in UTF-8 (raw 8-bit lines read as UTF-8, else Windows-1252).
// An article that was cut (FetchedArticle::cut) says so in the first lines, with the limit
// `cutBytes`. The article's text is taken, not copied, where it goes as it is.
ArticleMail articleMail(const QString &group, const QString &term, const QByteArray &messageId, const QString &subject,
                        FetchedArticle article, std::size_t cutBytes);
