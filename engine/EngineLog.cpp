/*
 * Appends time-stamped lines to the log file, echoes each one to a stream, and halves the file
 * when a new line would push it past its size limit. write flattens the text, converts it to
 * Windows-1252, makes room for the line's byte count and then appends it.
 */
#include "engine/EngineLog.h"

#include "config/AnsiText.h"

#include "durable/DurableFile.h"

#include <QFile>

namespace {

// The text as one line a terminal or the log view shows as it is.
QString printable(const QString &text)
{
    // Cut by characters before the scan: a 1200-character text keeps 1000 and gains an ellipsis.
    QString line = text.left(EngineLog::maxLineCharacters);
    for (QChar &c : line) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
        else if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    if (text.size() > line.size())
        line += QChar(0x2026); // ...
    return line;
}

} // namespace

EngineLog::EngineLog(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

void EngineLog::makeRoom(qint64 lineBytes)
{
    QFile current(QString::fromLatin1(fileName));
    if (current.size() + lineBytes <= m_maxBytes)
        return;
    if (!current.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = current.readAll();
    current.close();
    // The cut falls at a line end in the middle, so both halves hold whole lines.
    qsizetype cut = content.indexOf("\r\n", content.size() / 2);
    cut = cut < 0 ? content.size() : cut + 2;
    if (!replaceFile(QString::fromLatin1(oldFileName), QByteArrayView(content).first(cut)))
        replaceFile(QString::fromLatin1(fileName), QByteArrayView(content).sliced(cut));
}

void EngineLog::write(const QString &text)
{
    const QString line = m_clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + printable(text);
    QByteArray bytes = QByteArray::fromStdString(toAnsiReplacing(line));
    if (m_echo) {
        // The echo gets the Unicode line in the local encoding, while the file gets Windows-1252
        // bytes.
        std::fprintf(m_echo, "%s\n", line.toLocal8Bit().constData());
        std::fflush(m_echo);
    }
    bytes += "\r\n";
    makeRoom(bytes.size());
    QFile file(QString::fromLatin1(fileName));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size()
                         && file.flush();
    // Reported on the echo once per log object, not on every line that fails.
    if (!written && !m_reportedFailure && m_echo) {
        std::fprintf(m_echo, "vorpa-filter: cannot write %s: %s\n", fileName,
                     file.errorString().toLocal8Bit().constData());
        m_reportedFailure = true;
    }
}
