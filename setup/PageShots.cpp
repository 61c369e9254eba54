// Pictures of the setup window's pages for the README, taken from the real window filled with a
// sample configuration: vorpa-setup-pageshots <output directory>. Run it on the desktop (or
// under xvfb-run) whose fonts the pictures should show. The mail server's "Log in..." is taken
// with each of its choices, over two sample online accounts (never the desktop's own).

#include "oauth/OnlineAccounts.h"
#include "setup/ApplicationTitle.h"
#include "setup/LoginDialog.h"
#include "setup/MailLoginChoices.h"
#include "setup/TForm1.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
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

// The desktop's online accounts as the pictures show them: one to choose, one that must be
// signed in to again.
OnlineAccountsListing sampleAccounts()
{
    OnlineAccountsListing listing;
    OnlineMailAccount gmail;
    gmail.provider = QStringLiteral("Google");
    gmail.address = QStringLiteral("you@gmail.com");
    gmail.oauth2 = true;
    gmail.smtpServer = QStringLiteral("smtps://smtp.gmail.com:465");
    OnlineMailAccount outlook;
    outlook.provider = QStringLiteral("Microsoft");
    outlook.address = QStringLiteral("you@outlook.com");
    outlook.oauth2 = true;
    outlook.attentionNeeded = true;
    outlook.smtpServer = QStringLiteral("smtp://smtp-mail.outlook.com:587");
    listing.accounts = {gmail, outlook};
    return listing;
}

bool writeFile(const QString &name, const char *bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == qint64(qstrlen(bytes));
}

bool savePicture(const QPixmap &picture, const QString &file, const char *program)
{
    if (!picture.save(file)) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, qPrintable(file));
        return false;
    }
    QTextStream(stdout) << file << '\n';
    return true;
}

// The mail server's "Log in..." of the sample, as it opens over a token command kept before,
// with each choice: setup-login-password.png, setup-login-account.png (and with its list open,
// setup-login-accounts.png), setup-login-command.png.
bool shootMailLogin(QWidget &form, const QDir &output, const char *program)
{
    LoginDialog dialog(LoginService::Mail, QStringLiteral("smtp.example.net"), &form);
    MailLoginChoices &choices = *dialog.mailChoices;
    choices.showMailLogin({IniSettings::LoginKind::Password, QStringLiteral("oauth2-helper --account you@example.net")},
                          sampleAccounts(), QStringLiteral("you@example.net"), QStringLiteral("smtp.example.net"));
    dialog.show();
    const std::pair<QRadioButton *, const char *> shots[] = {
        {choices.RLoginPassword, "password"},
        {choices.RLoginOnlineAccount, "account"},
        {choices.RLoginTokenCommand, "command"},
    };
    for (const auto &[choice, name] : shots) {
        choice->click();
        QApplication::processEvents();
        dialog.adjustSize();
        QApplication::processEvents();
        if (!savePicture(dialog.grab(), output.filePath(QStringLiteral("setup-login-%1.png").arg(QLatin1String(name))),
                         program))
            return false;
    }
    // The list is a window of its own: the picture is the dialog with the list drawn over it
    // where it opened, on a transparent ground.
    choices.RLoginOnlineAccount->click();
    choices.COnlineAccount->showPopup();
    // The list opens with an animation of the style's: it is taken once that has run.
    QEventLoop opening;
    QTimer::singleShot(500, &opening, &QEventLoop::quit);
    opening.exec();
    QWidget *list = choices.COnlineAccount->view()->window();
    const QRect dialogArea(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
    const QRect listArea = list->geometry();
    const QRect shown = dialogArea.united(listArea);
    QPixmap picture(shown.size() * dialog.devicePixelRatio());
    picture.setDevicePixelRatio(dialog.devicePixelRatio());
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.drawPixmap(dialogArea.topLeft() - shown.topLeft(), dialog.grab());
        painter.drawPixmap(listArea.topLeft() - shown.topLeft(), list->grab());
    }
    choices.COnlineAccount->hidePopup();
    return savePicture(picture, output.filePath(QStringLiteral("setup-login-accounts.png")), program);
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
        if (!savePicture(picture,
                         output.filePath(QStringLiteral("setup-%1.png").arg(notebook->tabText(page).toLower())),
                         argv[0]))
            return 1;
    }
    return shootMailLogin(form, output, argv[0]) ? 0 : 1;
}
