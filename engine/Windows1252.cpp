/*
 * Encodes text as Windows-1252 and turns every byte 26 in the result into "?".
 */
#include "engine/Windows1252.h"

#include <QStringEncoder>

QByteArray toWindows1252Lossy(const QString &text)
{
    QString safe = text;
    safe.replace(QChar(0x1a), QLatin1Char('?'));
    QStringEncoder windows1252("windows-1252");
    QByteArray bytes = windows1252(safe);
    bytes.replace('\x1a', '?');
    return bytes;
}
