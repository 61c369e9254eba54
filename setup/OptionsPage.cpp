/*
 * Builds the "Options" page with its scan, mail and log group boxes, and carries the mail
 * delivery, the limit per pass and the replies setting between vorpa.ini's shown settings and the
 * controls. The constructor connects the "Mail each match" radio to its limit controls before it
 * calls setIniSettings with default settings, so checking that radio there already goes through
 * the connection. iniSettings and setIniSettings read and write only the mail options; the scan
 * controls and the log only get their starting states here.
 */
#include "setup/OptionsPage.h"

#include "setup/LogView.h"
#include "setup/Named.h"
#include "setup/NumberField.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

OptionsPage::OptionsPage()
    : SetupPage(4)
    , GroupBox6(named<QGroupBox>("GroupBox6", QStringLiteral("Scan options")))
    , Label6(named<QLabel>("Label6", QStringLiteral("Scan last ")))
    , EHeadnum(named<NumberField>("EHeadnum"))
    , Label7(named<QLabel>("Label7", QStringLiteral("headers")))
    , RCaseSensitive(named<QCheckBox>("RCaseSensitive", QStringLiteral(" Case sensitive")))
    , RFullHeader(named<QCheckBox>("RFullHeader", QStringLiteral(" Full header")))
    , RSubject(named<QCheckBox>("RSubject", QStringLiteral(" Subject")))
    , RSender(named<QCheckBox>("RSender", QStringLiteral(" Sender")))
    , ROrganization(named<QCheckBox>("ROrganization", QStringLiteral(" Organization")))
    , GroupBoxMail(named<QGroupBox>("GroupBoxMail", QStringLiteral("Mail options")))
    , RMailEach(named<QRadioButton>("RMailEach", QStringLiteral(" Mail each match")))
    , LEachLimit(named<QLabel>("LEachLimit", QStringLiteral("Digests after ")))
    , EEachLimit(named<QSpinBox>("EEachLimit"))
    , LEachLimitRest(named<QLabel>("LEachLimitRest", QStringLiteral("mails a pass")))
    , RMailDigest(named<QRadioButton>("RMailDigest", QStringLiteral(" One digest per group and pass")))
    , RFollowReplies(named<QCheckBox>("RFollowReplies", QStringLiteral(" Also mail replies to mailed articles")))
    , GroupBox5(named<QGroupBox>("GroupBox5", QStringLiteral("Log options")))
    , BtLog(named<QPushButton>("BtLog", QStringLiteral("View Log")))
    , MLog(named<LogView>("MLog"))
{
    // The head count is set through NumberField::setText, so "0" is also the accepted text that
    // the first edit is checked against.
    EHeadnum->setText(QStringLiteral("0"));
    Label6->setBuddy(EHeadnum);
    // Full header starts ticked with the three parts disabled; no connection in this constructor
    // changes them.
    RFullHeader->setChecked(true);
    for (QCheckBox *part : {RSubject, RSender, ROrganization})
        part->setEnabled(false);

    auto *headnum = new QHBoxLayout;
    headnum->addWidget(Label6);
    headnum->addWidget(EHeadnum);
    headnum->addWidget(Label7);
    headnum->addStretch();
    // The header parts stand indented under " Full header", which switches them off.
    auto *parts = new QVBoxLayout;
    parts->setContentsMargins(20, 0, 0, 0);
    parts->addWidget(RSubject);
    parts->addWidget(RSender);
    parts->addWidget(ROrganization);
    auto *scan = new QVBoxLayout(GroupBox6);
    scan->addLayout(headnum);
    scan->addWidget(RCaseSensitive);
    scan->addWidget(RFullHeader);
    scan->addLayout(parts);
    scan->addStretch();

    // The limit belongs to "Mail each match": a digest of every match has none.
    EEachLimit->setRange(0, 99999);
    // The tooltip doubles as the accessible description, so a screen reader also tells what 0
    // means.
    EEachLimit->setToolTip(QStringLiteral("0: every match in a mail of its own"));
    EEachLimit->setAccessibleDescription(EEachLimit->toolTip());
    LEachLimit->setBuddy(EEachLimit);
    // Both radios end up in GroupBoxMail and exclude each other, so choosing the digest unticks
    // "Mail each match" and disables the limit through this lambda. The explicit initializer_list
    // type is needed because the three pointers have different widget types.
    connect(RMailEach, &QRadioButton::toggled, this, [this](bool each) {
        for (QWidget *limit : std::initializer_list<QWidget *>{LEachLimit, EEachLimit, LEachLimitRest})
            limit->setEnabled(each);
    });
    RFollowReplies->setToolTip(QStringLiteral("An article that answers one mailed before is mailed too"));
    RFollowReplies->setAccessibleDescription(RFollowReplies->toolTip());
    // Called after the connection, so the radio it checks sets the limit controls' enabled state.
    setIniSettings({});
    auto *limit = new QHBoxLayout;
    limit->setContentsMargins(20, 0, 0, 0);
    limit->addWidget(LEachLimit);
    limit->addWidget(EEachLimit);
    limit->addWidget(LEachLimitRest);
    limit->addStretch();
    auto *mail = new QVBoxLayout(GroupBoxMail);
    mail->addWidget(RMailEach);
    mail->addLayout(limit);
    mail->addWidget(RMailDigest);
    mail->addWidget(RFollowReplies);

    MLog->setAccessibleName(QStringLiteral("Log"));
    MLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Hidden, the log keeps its place, so that showing it moves nothing else.
    QSizePolicy policy = MLog->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    MLog->setSizePolicy(policy);
    MLog->hide();
    auto *log = new QVBoxLayout(GroupBox5);
    log->addWidget(BtLog, 0, Qt::AlignLeft);
    // Stretch 1 gives the log all the spare height below the button.
    log->addWidget(MLog, 1);

    auto *options = new QVBoxLayout;
    // The scan box takes the spare height; the mail box keeps its natural height.
    options->addWidget(GroupBox6, 1);
    options->addWidget(GroupBoxMail);
    auto *content = new QHBoxLayout;
    // Spare width is split two to three between the options and the log: 500 spare pixels give 200
    // and 300.
    content->addLayout(options, 2);
    content->addWidget(GroupBox5, 3);
    setContent(content);
}

IniSettings::Shown OptionsPage::iniSettings() const
{
    // Delivery is Digest only when that radio is checked and Each otherwise; the limit is read
    // even while its controls are disabled, so it survives a switch to the digest.
    return {
        {RMailDigest->isChecked() ? IniSettings::Delivery::Digest : IniSettings::Delivery::Each, EEachLimit->value()},
        RFollowReplies->isChecked()};
}

void OptionsPage::setIniSettings(const IniSettings::Shown &settings)
{
    (settings.mail.delivery == IniSettings::Delivery::Digest ? RMailDigest : RMailEach)->setChecked(true);
    EEachLimit->setValue(settings.mail.eachLimit);
    RFollowReplies->setChecked(settings.followReplies);
}
