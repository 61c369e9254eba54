/*
 * Looks for vorpa-filter in this program's directory, then in the engine folder beside it, and
 * returns the first executable file's canonical path; otherwise it searches PATH, which gives an
 * empty string when nothing is found.
 */
#include "setup/EngineProgram.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

QString engineProgram()
{
    const QString programDirectory = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {programDirectory + QStringLiteral("/vorpa-filter"),
                                     programDirectory + QStringLiteral("/../engine/vorpa-filter")}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.canonicalFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("vorpa-filter"));
}
