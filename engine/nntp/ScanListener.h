#pragma once

#include "engine/nntp/ArticleChunks.h"
#include "engine/nntp/NntpReply.h"
#include "mail/PackedLines.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The server will not let this client read (RFC 4643 2.3: 480 login wanted, 481 login refused,
// 502 no permission): no group can be scanned.
// What() is the server's reply; when() says whether it answered the login or the reading.
class ReadingRefused : public std::runtime_error {
public:
    enum class When { Reading, LogIn };

    using std::runtime_error::runtime_error;
    ReadingRefused(const std::string &reply, When when)
        : std::runtime_error(reply)
        , m_when(when)
    {
    }

    When when() const { return m_when; }

private:
    When m_when = When::Reading;
};

// What a scan reads of each article: the whole header (one HEAD per article), or the fields of
// the overview, with the ticked boxes (Subject, From, Organization) saying where a term without
// a header prefix looks. From and Organization (with HDR) are read when their box is ticked or a
// term looks in them; Newsgroups only when a term looks in it: from the overview's Xref when the
// server's overview holds it, else with HDR.
struct ScanFields {
    bool fullHeader = false;
    bool subject = false;
    bool sender = false;
    bool organization = false;
    // A term looks in the field although its box is unticked (or it has none).
    bool fromForTerms = false;
    bool organizationForTerms = false;
    bool newsgroupsForTerms = false;

    bool readsFrom() const { return sender || fromForTerms; }
    bool readsOrganization() const { return organization || organizationForTerms; }
};

// A group as GROUP announces it (RFC 3977 6.1.1).
struct GroupNumbers {
    long long count = 0;
    long long first = 0;
    long long last = 0;

    // An empty group's numbers say nothing about the articles it had: "211 0 0 0" is as
    // right as "211 0 4712 4711" (RFC 3977 6.1.1.2).
    bool empty() const { return count <= 0 || last < first || last <= 0; }
};

// An article of the scanned range as the server describes it, with the header fields the terms
// are matched against (decoded, RFC 2047) and its References as they came.
struct ScannedArticle {
    long long number = 0;
    QByteArray messageId;
    QString subject;
    // From the overview: From, Organization and Newsgroups when they were read (ScanFields) and
    // the article has them.
    std::optional<QString> from;
    std::optional<QString> organization;
    std::optional<QString> newsgroups;
    // From a whole header (ScanFields::fullHeader): its lines, folded lines joined, a TAB read
    // as a space; empty from the overview.
    QString header;
    QByteArray references;
};

// An article fetched whole for mailing.
struct FetchedArticle {
    enum class Status {
        Fetched,
        Gone, // 423 or 430: expired or cancelled since the scan
        Refused, // any other answer: worth asking again at the next pass
    };
    Status status = Status::Refused;
    NntpReply reply;
    PackedLines text; // as the server sent it, byte for byte (a MIME article is forwarded so)
    bool cut = false; // longer than the client's maxBlockBytes: the text holds its beginning
};

// What a scan tells the one who reads its groups, each call naming the group it is about.
// A group is heard of in this order: its numbers (unless its range was known before), its
// articles as they are scanned, the end of its scan, then the articles it asked to fetch, each
// once; the groups of a scan are distinct.
class ScanListener {
public:
    virtual ~ScanListener() = default;

    // GROUP answered for the group (nothing when it cannot be read, which is logged): the range
    // of it to scan, or nothing when it is not to be scanned.
    virtual std::optional<ArticleRange> numbersRead(const std::string &group,
                                                    const std::optional<GroupNumbers> &numbers) = 0;
    virtual void articleScanned(const std::string &group, const ScannedArticle &article) = 0;
    // The scan of the group ended: the last number scanned (nothing when the group could not
    // be selected again, which is logged, or its range is empty). Returns the numbers of the
    // group's articles to fetch, in order.
    virtual std::vector<long long> scanEnded(const std::string &group, std::optional<long long> scannedUpTo) = 0;
    // One of the articles asked for came, or what the server said instead.
    virtual void articleFetched(const std::string &group, long long number, FetchedArticle &article) = 0;
    // Once the numbers of every group asked for are read: the groups whose numbers are to come
    // next; none when there are no more.
    virtual std::vector<std::string> nextGroups() = 0;
};
