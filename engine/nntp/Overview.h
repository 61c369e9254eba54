#pragma once

#include <QByteArrayView>

#include <optional>

// The fields of one overview line (RFC 3977 8.3): number, Subject, From, Date, Message-ID,
// References, bytes, lines, then optional fields, separated by TAB.
struct OverviewLine {
    long long number = 0;
    QByteArrayView subject;
    QByteArrayView from;
    QByteArrayView messageId;
};

// Nothing when the line has no article number or fewer than the first five fields.
std::optional<OverviewLine> parseOverviewLine(QByteArrayView line);

// A header field's raw value in a block of header lines (folded lines included, without the
// line ends of the last line), or nothing when it is absent. The name is compared without case.
std::optional<QByteArray> headerField(QByteArrayView header, QByteArrayView name);
