/*
 * Finds the program with locate(), then starts it detached with no arguments in the working
 * directory, so the caller never waits for it.
 */
#include "platform/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool isRunnable(const QFileInfo &file)
{
    return file.isFile() && file.isExecutable();
}

// The absolute path of the program to start, or empty when there is none.
QString locate(const QString &program, const QDir &directory)
{
    const QFileInfo exact(directory, program);
    // A name with a '/' is taken relative to the directory, or as it stands when absolute, and is
    // never searched for anywhere else.
    if (program.contains(QLatin1Char('/')))
        return isRunnable(exact) ? exact.absoluteFilePath() : QString();
    if (isRunnable(exact))
        return exact.absoluteFilePath();
    // Sorted by name, so when several entries differ only in case, the first in that order wins;
    // PATH is searched only after this scan.
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().compare(program, Qt::CaseInsensitive) == 0 && isRunnable(entry))
            return entry.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace

bool startProgram(const QString &program, const QString &workingDirectory)
{
    const QDir directory(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory);
    const QString path = locate(program, directory);
    if (path.isEmpty())
        return false;
    return QProcess::startDetached(path, {}, directory.absolutePath());
}
