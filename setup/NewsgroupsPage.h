#pragma once

#include "setup/SetupPage.h"

class QLabel;
class QLineEdit;
class QListWidget;

// The page "Newsgroups": the newsgroups to check.
class NewsgroupsPage : public SetupPage {
public:
    NewsgroupsPage();

    QLabel *const Label5;
    QListWidget *const LCurrentGroups;
    QLabel *const Label8;
    QLineEdit *const ENewGroup;
    QPushButton *const BTAddNewsgroup;
    QPushButton *const BTBrowseGroups; // the server's groups (GroupBrowser)
    QPushButton *const BTDeleteGroup;
};
