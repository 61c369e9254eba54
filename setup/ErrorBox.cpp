#include "setup/ErrorBox.h"

#include "config/AnsiText.h"
#include "setup/ApplicationTitle.h"

#include <QMessageBox>

void showErrorBox(QWidget *parent, const std::exception &error)
{
    // The messages quote the user's texts as the system keeps them, in Windows-1252.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(applicationTitle),
                    fromAnsi(error.what()) + QLatin1Char('.'), QMessageBox::Ok,
                    // Before the window is shown, the box stands by itself in the screen's centre.
                    parent && parent->isVisible() ? parent : nullptr);
    box.exec();
}
