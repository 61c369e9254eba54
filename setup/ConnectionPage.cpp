#include "setup/ConnectionPage.h"

#include "config/TimeUnits.h"
#include "setup/AnsiValidator.h"
#include "setup/EngineStatusLine.h"
#include "setup/Named.h"
#include "setup/NumberField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ConnectionPage::ConnectionPage()
    : SetupPage(1)
    , GroupBox1(named<QGroupBox>("GroupBox1", QStringLiteral("Servers")))
    , Label1(named<QLabel>("Label1", QStringLiteral("News Server")))
    , ENewsServer(named<QLineEdit>("ENewsServer"))
    , Label2(named<QLabel>("Label2", QStringLiteral("SMTP (mail) server")))
    , ESMTPserver(named<QLineEdit>("ESMTPserver"))
    , Label3(named<QLabel>("Label3", QStringLiteral("Your E-mail adress")))
    , EEmailadres(named<QLineEdit>("EEmailadres"))
    , GroupBox2(named<QGroupBox>("GroupBox2", QStringLiteral("Connection")))
    , RConnectStartup(named<QCheckBox>("RConnectStartup", QStringLiteral(" Connect at startup")))
    , Label4(named<QLabel>("Label4", QStringLiteral("Connect every ")))
    , Eamount(named<NumberField>("Eamount"))
    , CTijdsEenheid(named<QComboBox>("CTijdsEenheid"))
    , BTStartFilter(named<QPushButton>("BTStartFilter", QStringLiteral("Start filter now!")))
    , engineStatus(new EngineStatusLine)
{
    // No server or address is assumed: the fields start empty and show what belongs in them.
    ENewsServer->setPlaceholderText(QStringLiteral("news.example.net"));
    ESMTPserver->setPlaceholderText(QStringLiteral("smtp.example.net"));
    EEmailadres->setPlaceholderText(QStringLiteral("you@example.net"));
    for (QLineEdit *field : {ENewsServer, ESMTPserver, EEmailadres})
        field->setValidator(new AnsiValidator(field));
    Label1->setBuddy(ENewsServer);
    Label2->setBuddy(ESMTPserver);
    Label3->setBuddy(EEmailadres);

    auto *servers = new QFormLayout(GroupBox1);
    servers->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    servers->addRow(Label1, ENewsServer);
    servers->addRow(Label2, ESMTPserver);
    servers->addRow(Label3, EEmailadres);

    RConnectStartup->setChecked(true);
    Eamount->setText(QStringLiteral("0"));
    Eamount->setMinimumWidth(80);
    // Any text may stand in the unit box; it is saved as the word itself.
    CTijdsEenheid->setEditable(true);
    CTijdsEenheid->setInsertPolicy(QComboBox::NoInsert);
    CTijdsEenheid->setCompleter(nullptr);
    CTijdsEenheid->setValidator(new AnsiValidator(CTijdsEenheid));
    for (const TimeUnit &unit : timeUnits)
        CTijdsEenheid->addItem(QString::fromLatin1(unit.name.data(), qsizetype(unit.name.size())));
    CTijdsEenheid->setCurrentIndex(1);
    Label4->setBuddy(Eamount);

    auto *every = new QHBoxLayout;
    every->addWidget(Label4);
    every->addWidget(Eamount);
    every->addWidget(CTijdsEenheid);
    every->addStretch();
    auto *connection = new QVBoxLayout(GroupBox2);
    connection->addWidget(RConnectStartup);
    connection->addLayout(every);

    auto *content = new QVBoxLayout;
    content->addWidget(GroupBox1);
    content->addWidget(GroupBox2);
    content->addWidget(engineStatus);
    content->addStretch();
    setContent(content, BTStartFilter);
}
