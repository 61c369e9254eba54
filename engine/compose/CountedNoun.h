#pragma once

#include <QLatin1String>
#include <QString>

// A count with its noun, for the log and the desktop's notifications: "1 match", "2 matches".
inline QString counted(long long count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}
