/*
 * Starts the setup program. First it tries answerWithoutWindow, which gets the arguments and the
 * environment; when that gives a status, the run ends with it. Otherwise a Qt application shows
 * the form and runs until the window closes.
 */
#include "setup/ApplicationTitle.h"
#include "setup/CommandLine.h"
#include "setup/TForm1.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    const auto environmentValue = [](const char *name) { return QString::fromLocal8Bit(std::getenv(name)); };
    if (const std::optional<int> status = answerWithoutWindow(arguments, environmentValue, stdout, stderr))
        return *status;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(applicationTitle));

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
