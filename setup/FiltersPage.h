#pragma once

#include "setup/SetupPage.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;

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

    // Newsgroup specific filters
    QGroupBox *const GroupBox4;
    QComboBox *const CCurrentGroup;
    QLineEdit *const ESFilter;
    QPushButton *const BtAddSfilter;
    QPushButton *const BtDelSfilter;
    QListWidget *const LSfilters;
};
