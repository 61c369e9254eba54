#include "setup/FiltersPage.h"

#include "setup/AnsiValidator.h"
#include "setup/ListBox.h"
#include "setup/Named.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// An example term as the help shows it: as typed, never broken over two lines.
QString example(const char *term)
{
    return QStringLiteral("<span style=\"white-space:pre\"><code>%1</code></span>")
        .arg(QString::fromLatin1(term).toHtmlEscaped());
}

// The terms' language for the user: each prefix, what it does and an example.
QString termHelp()
{
    struct Row {
        const char *prefix;
        const char *meaning; // %1: the example
        const char *example;
    };
    // clang-format off
    const Row rows[] = {
        {"word:", "whole words: %1 finds \"a test run\", not \"protesting\"", "word:test"},
        {"regex:", "a regular expression, on each header: %1", "regex:^\\[ANN\\]"},
        {"not:", "not mailed, whatever else matches: %1", "not:spam"},
        {"subject: from:<br>organization:<br>newsgroups:", "that header only, ticked or not: %1", "from:example.net"},
        {"combined", "not:, a header, word: or regex:, in any order: %1", "not:from:word:spammer"},
        {"\\", "a term that begins with a prefix's word: %1", "\\not: a prefix"},
    };
    // clang-format on
    QString help = QStringLiteral("A term is found as written (%1 too) in the header fields ticked on the Options "
                                  "page. A prefix that ends in a colon says more:<table cellspacing=\"1\">")
                       .arg(example("Re: help"));
    for (const Row &row : rows)
        help += QStringLiteral("<tr><td width=\"22%\"><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromLatin1(row.prefix), QString::fromLatin1(row.meaning).arg(example(row.example)));
    return help + QStringLiteral("</table>");
}

// A frame holding, top to bottom: what is on top (if anything), the term field across the
// frame's width, its "add" and "remove" buttons (with help at the right, if any), and the list
// of terms.
void layOutFrame(QGroupBox *frame, QWidget *top, QLineEdit *field, QPushButton *add, QPushButton *remove,
                 QListWidget *list, QWidget *help = nullptr)
{
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    if (help)
        buttons->addWidget(help);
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
    , BtTermHelp(named<QToolButton>("BtTermHelp"))
    , LTermHelp(named<QLabel>("LTermHelp"))
    , GroupBox4(named<QGroupBox>("GroupBox4", QStringLiteral("Newsgroup specific filters")))
    , CCurrentGroup(named<QComboBox>("CCurrentGroup"))
    , ESFilter(named<QLineEdit>("ESFilter"))
    , BtAddSfilter(named<QPushButton>("BtAddSfilter", QStringLiteral("add")))
    , BtDelSfilter(named<QPushButton>("BtDelSfilter", QStringLiteral("remove")))
    , LSfilters(listBox("LSfilters"))
{
    EGFilter->setValidator(new AnsiValidator(EGFilter));
    ESFilter->setValidator(new AnsiValidator(ESFilter));
    // The help stays beside the lists while the user types terms, until "?" is pressed again.
    BtTermHelp->setText(QStringLiteral("?"));
    BtTermHelp->setCheckable(true);
    BtTermHelp->setToolTip(QStringLiteral("Shows or hides what a term may begin with"));
    BtTermHelp->setAccessibleDescription(BtTermHelp->toolTip());
    LTermHelp->setText(termHelp());
    LTermHelp->setWordWrap(true);
    LTermHelp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LTermHelp->setAccessibleName(QStringLiteral("Filter terms"));
    LTermHelp->setAccessibleDescription(QTextDocumentFragment::fromHtml(termHelp()).toPlainText());
    LTermHelp->hide();
    connect(BtTermHelp, &QToolButton::toggled, LTermHelp, &QLabel::setVisible);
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
        {BtTermHelp, "Filter term help"},
        {CCurrentGroup, "Newsgroup of the specific filters"},
        {ESFilter, "New newsgroup specific filter"},
        {BtAddSfilter, "Add newsgroup specific filter"},
        {BtDelSfilter, "Remove newsgroup specific filter"},
        {LSfilters, "Newsgroup specific filters"},
    };
    for (const auto &[control, name] : names)
        control->setAccessibleName(QString::fromLatin1(name));

    layOutFrame(GroupBox3, nullptr, EGFilter, BtAddGfilter, BtDelGfilter, LGfilters, BtTermHelp);
    layOutFrame(GroupBox4, CCurrentGroup, ESFilter, BtAddSfilter, BtDelSfilter, LSfilters);

    auto *frames = new QHBoxLayout;
    frames->addWidget(GroupBox3);
    frames->addWidget(GroupBox4);
    auto *content = new QVBoxLayout;
    content->addLayout(frames, 1);
    content->addWidget(LTermHelp);
    setContent(content);
}
