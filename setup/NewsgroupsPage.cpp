/*
 * Builds the "Newsgroups" page's controls and lays them out: the list of groups to check on the
 * left, and the new group's field with the add, browse and delete buttons stacked beside it. The
 * constructor only creates, labels and places the controls; it connects none of the buttons.
 */
#include "setup/NewsgroupsPage.h"

#include "setup/AnsiValidator.h"
#include "setup/ListBox.h"
#include "setup/Named.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

NewsgroupsPage::NewsgroupsPage()
    : SetupPage(2)
    , Label5(named<QLabel>("Label5", QStringLiteral("Newsgroups to check:")))
    , LCurrentGroups(listBox("LCurrentGroups"))
    , Label8(named<QLabel>("Label8", QStringLiteral("New newsgroup")))
    , ENewGroup(named<QLineEdit>("ENewGroup"))
    , BTAddNewsgroup(named<QPushButton>("BTAddNewsgroup", QStringLiteral("Add group")))
    , BTBrowseGroups(named<QPushButton>("BTBrowseGroups", QStringLiteral("Browse...")))
    , BTDeleteGroup(named<QPushButton>("BTDeleteGroup", QStringLiteral("Delete group")))
{
    // The validator is given the field as parent, so it is deleted with it.
    ENewGroup->setValidator(new AnsiValidator(ENewGroup));
    Label5->setBuddy(LCurrentGroups);
    // A list is not named after its label by Qt's accessibility: it is named here.
    LCurrentGroups->setAccessibleName(QStringLiteral("Newsgroups to check"));
    Label8->setBuddy(ENewGroup);
    // Delete starts disabled, and nothing in this constructor enables it.
    BTDeleteGroup->setEnabled(false);
    BTBrowseGroups->setAccessibleName(QStringLiteral("Browse the server's newsgroups"));

    auto *side = new QVBoxLayout;
    side->addWidget(Label8);
    side->addWidget(ENewGroup);
    side->addWidget(BTAddNewsgroup);
    side->addWidget(BTBrowseGroups);
    side->addWidget(BTDeleteGroup);
    // The stretch keeps the field and buttons packed at the top when the list is taller than they
    // are.
    side->addStretch();

    auto *content = new QGridLayout;
    content->addWidget(Label5, 0, 0);
    content->addWidget(LCurrentGroups, 1, 0);
    content->addLayout(side, 1, 1);
    // Spare width is split three to two between the list and the side column: 500 spare pixels
    // give the list 300 and the buttons 200.
    content->setColumnStretch(0, 3);
    content->setColumnStretch(1, 2);
    setContent(content);
}
