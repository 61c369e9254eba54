#include "engine/EngineLog.h"

#include "config/AnsiText.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool replaceFile(const char *name, QByteArrayView bytes)
{
    QSaveFile file(QString::fromLatin1(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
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
    if (replaceFile(oldFileName, QByteArrayView(content).first(cut)))
        replaceFile(fileName, QByteArrayView(content).sliced(cut));
}

void EngineLog::write(const QString &text)
{
    QString line = m_clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes = QByteArray::fromStdString(toAnsiReplacing(line));
    if (m_echo) {
        std::fprintf(m_echo, "%s\n", line.toLocal8Bit().constData());
        std::fflush(m_echo);
    }
    bytes += "\r\n";
    makeRoom(bytes.size());
    QFile file(QString::fromLatin1(fileName));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size()
                         && file.flush();
    if (!written && !m_reportedFailure && m_echo) {
        std::fprintf(m_echo, "vorpa-filter: cannot write %s: %s\n", fileName,
                     file.errorString().toLocal8Bit().constData());
        m_reportedFailure = true;
    }
}
