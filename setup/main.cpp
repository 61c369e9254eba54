#include "setup/ApplicationTitle.h"
#include "setup/TForm1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(applicationTitle));

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
