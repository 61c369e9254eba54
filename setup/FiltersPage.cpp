#include "setup/FiltersPage.h"

#include "setup/AnsiValidator.h"
#include "setup/ListBox.h"
#include "setup/Named.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// A frame holding, top to bottom: what is on top (if anything), the term field across the
// frame's width, its "add" and "remove" buttons, and the list of terms.
void layOutFrame(QGroupBox *frame, QWidget *top, QLineEdit *field, QPushButton *add, QPushButton *remove,
                 QListWidget *list)
{
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *column = new QVBoxLayout(frame);
    if (top)
        column->addWidget(top);
    column->addWidget(field);
    column->addLayout(buttons);
    column->addWidget(list, 1);
}

} // namespace

FiltersPage::FiltersPage()
    : SetupPage(3)
    , GroupBox3(named<QGroupBox>("GroupBox3", QStringLiteral("General filters")))
    , EGFilter(named<QLineEdit>("EGFilter"))
    , BtAddGfilter(named<QPushButton>("BtAddGfilter", QStringLiteral("add")))
    , BtDelGfilter(named<QPushButton>("BtDelGfilter", QStringLiteral("remove")))
    , LGfilters(listBox("LGfilters"))
    , GroupBox4(named<QGroupBox>("GroupBox4", QStringLiteral("Newsgroup specific filters")))
    , CCurrentGroup(named<QComboBox>("CCurrentGroup"))
    , ESFilter(named<QLineEdit>("ESFilter"))
    , BtAddSfilter(named<QPushButton>("BtAddSfilter", QStringLiteral("add")))
    , BtDelSfilter(named<QPushButton>("BtDelSfilter", QStringLiteral("remove")))
    , LSfilters(listBox("LSfilters"))
{
    EGFilter->setValidator(new AnsiValidator(EGFilter));
    ESFilter->setValidator(new AnsiValidator(ESFilter));
    BtDelGfilter->setEnabled(false);
    BtAddSfilter->setEnabled(false);
    BtDelSfilter->setEnabled(false);

    // The current group is the box's text as the user typed or chose it, matched exactly:
    // nothing completes, inserts or changes its letter case.
    CCurrentGroup->setEditable(true);
    CCurrentGroup->setInsertPolicy(QComboBox::NoInsert);
    CCurrentGroup->setCompleter(nullptr);
    CCurrentGroup->setValidator(new AnsiValidator(CCurrentGroup));
    // Thousands of groups: the box is not sized to its longest name, and its drop-down does not
    // measure every line.
    CCurrentGroup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CCurrentGroup->setMinimumContentsLength(12);
    if (auto *view = qobject_cast<QListView *>(CCurrentGroup->view()))
        view->setUniformItemSizes(true);

    // The two frames hold controls of the same captions: a screen reader tells them apart by
    // these names.
    const std::pair<QWidget *, const char *> names[] = {
        {EGFilter, "New general filter"},
        {BtAddGfilter, "Add general filter"},
        {BtDelGfilter, "Remove general filter"},
        {LGfilters, "General filters"},
        {CCurrentGroup, "Newsgroup of the specific filters"},
        {ESFilter, "New newsgroup specific filter"},
        {BtAddSfilter, "Add newsgroup specific filter"},
        {BtDelSfilter, "Remove newsgroup specific filter"},
        {LSfilters, "Newsgroup specific filters"},
    };
    for (const auto &[control, name] : names)
        control->setAccessibleName(QString::fromLatin1(name));

    layOutFrame(GroupBox3, nullptr, EGFilter, BtAddGfilter, BtDelGfilter, LGfilters);
    layOutFrame(GroupBox4, CCurrentGroup, ESFilter, BtAddSfilter, BtDelSfilter, LSfilters);

    auto *content = new QHBoxLayout;
    content->addWidget(GroupBox3);
    content->addWidget(GroupBox4);
    setContent(content);
}
