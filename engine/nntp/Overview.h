#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The fields of one overview line (RFC 3977 8.3): number, Subject, From, Date, Message-ID,
// References, bytes, lines, then optional fields, separated by TAB.
struct OverviewLine {
    long long number = 0;
    QByteArrayView subject;
    QByteArrayView from;
    QByteArrayView messageId;
    QByteArrayView references; // empty when the line ends before it
    // RFC 3977 8.4.2: an optional field carries its header's name ("Xref: host group:n"); the
    // value of the one named Xref, or nothing when the line has none.
    std::optional<QByteArrayView> xref;
};

// Nothing when the line has no article number or fewer than the first five fields.
std::optional<OverviewLine> parseOverviewLine(QByteArrayView line);

// The groups of an Xref value ("host group:n group:n", RFC 5536 3.2.14) written as the
// Newsgroups header writes them: "group,group". Empty when it names none.
QByteArray newsgroupsOfXref(QByteArrayView xref);

// Whether the overview's format (the lines of LIST OVERVIEW.FMT, RFC 3977 8.4) holds Xref among
// its optional fields ("Xref:full").
bool overviewFormatHasXref(const QList<QByteArray> &format);

// A header field's raw value in a block of header lines (folded lines included, without the
// line ends of the last line), or nothing when it is absent. The name is compared without case.
std::optional<QByteArray> headerField(QByteArrayView header, QByteArrayView name);
