#pragma once

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <functional>

// logfile.txt in the working directory, which the setup window shows: one line per event,
// date and time first, in Windows-1252 with CR LF. When a line would take the file past
// maxBytes, the older half of the file moves to logfile.old (replacing it) and the newer half
// stays; both files are replaced whole (durable/DurableFile.h), so a full disk loses no line that
// was in them. A line is cut after maxLineCharacters, and control characters from outside
// (ESC, BEL, ...) are shown as "?", line breaks and tabs as blanks.
class EngineLog {
public:
    static constexpr const char *fileName = "logfile.txt";
    static constexpr const char *oldFileName = "logfile.old";
    static constexpr qint64 defaultMaxBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxLineCharacters = 1000;

    explicit EngineLog(qint64 maxBytes = defaultMaxBytes);

    // Every line also goes to this stream (standard error by default; nullptr for none).
    void setEcho(std::FILE *stream) { m_echo = stream; }
    // The clock for the time stamps (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    void write(const QString &text);

private:
    void makeRoom(qint64 lineBytes);

    qint64 m_maxBytes;
    std::FILE *m_echo = stderr;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    bool m_reportedFailure = false;
};
