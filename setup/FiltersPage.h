#pragma once

#include "setup/SetupPage.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

// The page "filters": the general filter terms and those of one newsgroup.
class FiltersPage : public SetupPage {
public:
    FiltersPage();

    // General filters
    QGroupBox *const GroupBox3;
    QLineEdit *const EGFilter;
    QPushButton *const BtAddGfilter;
    QPushButton *const BtDelGfilter;
    QListWidget *const LGfilters;
    // "?" shows and hides the help under the lists: what a term may begin with to say more
    // than a text to find, each with an example.
    QToolButton *const BtTermHelp;
    QLabel *const LTermHelp;

    // Newsgroup specific filters
    QGroupBox *const GroupBox4;
    QComboBox *const CCurrentGroup;
    QLineEdit *const ESFilter;
    QPushButton *const BtAddSfilter;
    QPushButton *const BtDelSfilter;
    QListWidget *const LSfilters;
};
