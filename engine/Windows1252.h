#pragma once

#include <QByteArray>
#include <QString>

// The text as Windows-1252 bytes for the log and the mails; a character Windows-1252 cannot
// hold becomes "?" (never the encoder's own substitute, byte 26, which ends a file for
// readers of this system's text files).
QByteArray toWindows1252Lossy(const QString &text);
