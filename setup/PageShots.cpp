// Pictures of the setup window's pages for the README, taken from the real window filled with a
// sample configuration: vorpa-setup-pageshots <output directory>. Run it on the desktop (or
// under xvfb-run) whose fonts the pictures should show.

#include "setup/ApplicationTitle.h"
#include "setup/TForm1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

constexpr const char *sampleConfig = "#NNTP\r\nnews.example.net\r\n\r\n"
                                     "#SMTP\r\nsmtp.example.net\r\n\r\n"
                                     "#EMAIL\r\nyou@example.net\r\n\r\n"
                                     "#CONSTART\r\nTRUE\r\n\r\n"
                                     "#EENHEID\r\nHours\r\n\r\n"
                                     "#TIJD\r\n2\r\n\r\n"
                                     "#HEADNUM\r\n300\r\n\r\n"
                                     "#FULLHEAD\r\nFALSE\r\n\r\n"
                                     "#HEADSUBJECT\r\nTRUE\r\n\r\n"
                                     "#HEADSENDER\r\nTRUE\r\n\r\n"
                                     "#HEADORG\r\nFALSE\r\n\r\n"
                                     "#HAEDCASE\r\nFALSE\r\n\r\n"
                                     "#FILTER\r\nlinux\r\nqt6\r\n\r\n"
                                     "#GROUP\r\ncomp.os.linux.announce\r\nrelease\r\n\r\n"
                                     "#GROUP\r\ncomp.lang.c++\r\nC++20\r\nmodules\r\n\r\n"
                                     "#GROUP\r\nrec.arts.books\r\n\r\n";

constexpr const char *sampleLog = "12-12-2026 09:00 connected to news.example.net\r\n"
                                  "12-12-2026 09:00 comp.lang.c++: 300 headers, 2 matches\r\n"
                                  "12-12-2026 09:01 comp.os.linux.announce: 120 headers, 1 match\r\n"
                                  "12-12-2026 09:01 3 articles mailed to you@example.net\r\n";

bool writeFile(const QString &name, const char *bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == qint64(qstrlen(bytes));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(applicationTitle));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QDir output(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    QTemporaryDir work;
    if (!output.exists() || !work.isValid() || !QDir::setCurrent(work.path())
        || !writeFile(QStringLiteral("config.txt"), sampleConfig)
        || !writeFile(QStringLiteral("logfile.txt"), sampleLog)) {
        std::fprintf(stderr, "%s: cannot prepare the sample configuration\n", argv[0]);
        return 1;
    }

    TForm1 form;
    form.show();
    form.findChild<QAbstractButton *>(QStringLiteral("BtLog"))->click();
    // The login lines are read a moment after the servers' fields are filled.
    constexpr int settleMs = 1000;
    QEventLoop settle;
    QTimer::singleShot(settleMs, &settle, &QEventLoop::quit);
    settle.exec();
    auto *notebook = form.findChild<QTabWidget *>(QStringLiteral("MyNotebook"));
    // The filters page with the terms' help shown, for which the window grows; the other pages
    // at the window's own size.
    auto *termHelp = form.findChild<QAbstractButton *>(QStringLiteral("BtTermHelp"));
    const QSize usualSize = form.size();
    for (int page = 0; page < notebook->count(); ++page) {
        notebook->setCurrentIndex(page);
        const bool help = notebook->currentWidget()->isAncestorOf(termHelp);
        if (help)
            termHelp->click();
        QApplication::processEvents();
        const QPixmap picture = form.grab();
        if (help) {
            termHelp->click();
            form.resize(usualSize);
        }
        const QString file = output.filePath(QStringLiteral("setup-%1.png").arg(notebook->tabText(page).toLower()));
        if (!picture.save(file)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
        QTextStream(stdout) << file << '\n';
    }
    return 0;
}
