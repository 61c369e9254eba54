#include "setup/TForm1.h"

#include <QCoreApplication>

#include "config/AnsiText.h"
#include "config/Configuration.h"
#include "config/TextRules.h"
#include "enginefiles/IniSettings.h"
#include "platform/Shell.h"
#include "setup/Accessibility.h"
#include "setup/ConnectionPage.h"
#include "setup/ErrorBox.h"
#include "setup/FiltersPage.h"
#include "setup/GroupBrowser.h"
#include "setup/InfoPage.h"
#include "setup/LogView.h"
#include "setup/NewsgroupsPage.h"
#include "setup/OptionsPage.h"
#include "setup/SettingsCheckDialog.h"
#include "setup/WidgetText.h"
#include "terms/TermReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int clientWidth = 612;
constexpr int clientHeight = 462;
constexpr const char *engineFileName = "VORPA.EXE";

// The text of the selected item of a list box, or nothing when none is selected.
std::optional<std::string> selectedText(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return ansiText(selected.front()->text());
}

// The engine built with this program: beside it, in the build tree's engine folder, then
// along PATH.
QStringList builtEngines()
{
    const QString programDirectory = QCoreApplication::applicationDirPath();
    return {
        programDirectory + QStringLiteral("/vorpa-filter"),
        programDirectory + QStringLiteral("/../engine/vorpa-filter"),
        QStringLiteral("vorpa-filter"),
    };
}

// A term is added only as a line the filter terms' reader takes: a refusal names the term and
// says in the reader's words what is wrong and where.
void checkTermReads(const std::string &termName, const QString &line)
{
    const TermReading reading = readTerm(line);
    if (!reading.term)
        throw std::invalid_argument(termName + " cannot be read: " + toAnsiReplacing(reading.error));
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    // The window's accessibility interfaces are installed before any control exists, so that a
    // screen reader never meets a control through Qt's own.
    , MyNotebook((Accessibility::install(), new QTabWidget))
    , m_connection(new ConnectionPage)
    , m_newsgroups(new NewsgroupsPage)
    , m_filters(new FiltersPage)
    , m_options(new OptionsPage)
    , m_info(new InfoPage)
    , m_controls(*m_connection, *m_newsgroups, *m_filters, *m_options)
    , grouplist(m_controls)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("VORPA news filter setup"));

    MyNotebook->setObjectName(QStringLiteral("MyNotebook"));
    MyNotebook->addTab(m_connection, QStringLiteral("Connection"));
    MyNotebook->addTab(m_newsgroups, QStringLiteral("Newsgroups"));
    MyNotebook->addTab(m_filters, QStringLiteral("filters"));
    MyNotebook->addTab(m_options, QStringLiteral("Options"));
    MyNotebook->addTab(m_info, QStringLiteral("Info"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MyNotebook);
    // The window opens at its own size, or larger where a large font needs more room, and can
    // be enlarged: the log and the lists grow with it.
    resize(QSize(clientWidth, clientHeight).expandedTo(minimumSizeHint()));
    layout->activate();
    growToContents();

    connectCommands();
    centreOnScreen();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::connectCommands()
{
    for (SetupPage *page :
         std::initializer_list<SetupPage *>{m_connection, m_newsgroups, m_filters, m_options, m_info}) {
        connect(page->closeButton, &QPushButton::clicked, this, &TForm1::BTOk1Click);
        connect(page->cancelButton, &QPushButton::clicked, this, &TForm1::BTCancel1Click);
    }
    connect(m_connection->BTStartFilter, &QPushButton::clicked, this, &TForm1::BTStartFilterClick);
    connect(m_connection->BtTestSettings, &QPushButton::clicked, this, &TForm1::BtTestSettingsClick);

    connect(m_newsgroups->BTAddNewsgroup, &QPushButton::clicked, this, &TForm1::BTAddNewsgroupClick);
    connect(m_newsgroups->BTBrowseGroups, &QPushButton::clicked, this, &TForm1::BTBrowseGroupsClick);
    connect(m_newsgroups->BTDeleteGroup, &QPushButton::clicked, this, &TForm1::BTDeleteGroupClick);
    // Only the user selects in the list: every refresh refills it with nothing selected. A click
    // on the item already selected counts as choosing it again.
    connect(m_newsgroups->LCurrentGroups, &QListWidget::itemSelectionChanged, this, &TForm1::LCurrentGroupsClick);
    connect(m_newsgroups->LCurrentGroups, &QListWidget::itemClicked, this, &TForm1::LCurrentGroupsClick);

    connect(m_filters->BtAddGfilter, &QPushButton::clicked, this, &TForm1::BtAddGfilterClick);
    connect(m_filters->BtDelGfilter, &QPushButton::clicked, this, &TForm1::BtDelGfilterClick);
    connect(m_filters->BtAddSfilter, &QPushButton::clicked, this, &TForm1::BtAddSfilterClick);
    connect(m_filters->BtDelSfilter, &QPushButton::clicked, this, &TForm1::BtDelSfilterClick);
    // The user's own changes of the current group: typing (textEdited is never raised by the
    // refreshes' writes) and choosing from the drop-down.
    connect(m_filters->CCurrentGroup->lineEdit(), &QLineEdit::textEdited, this, &TForm1::CCurrentGroupChange);
    connect(m_filters->CCurrentGroup, &QComboBox::activated, this, &TForm1::CCurrentGroupChange);

    connect(m_options->RFullHeader, &QCheckBox::toggled, this, &TForm1::RFullHeaderClick);
    connect(m_options->BtLog, &QPushButton::clicked, this, &TForm1::BtLogClick);

    connectKeys();
}

void TForm1::connectKeys()
{
    // Enter presses the focused button, as Space does.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(true);
    // Return in a field runs the "add" beside it, as a click would: not while it is disabled.
    const std::pair<QLineEdit *, QPushButton *> fieldButtons[] = {
        {m_newsgroups->ENewGroup, m_newsgroups->BTAddNewsgroup},
        {m_filters->EGFilter, m_filters->BtAddGfilter},
        {m_filters->ESFilter, m_filters->BtAddSfilter},
    };
    for (const auto &[field, button] : fieldButtons)
        connect(field, &QLineEdit::returnPressed, button, &QPushButton::click);
    // Alt and the first letter of a page's caption bring the page to the front, as Ctrl+Tab
    // does one after the other; the captions are kept as they are, without a mnemonic mark.
    for (int page = 0; page < MyNotebook->count(); ++page) {
        const QChar letter = MyNotebook->tabText(page).front().toUpper();
        auto *pageKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(letter.unicode())), this);
        connect(pageKey, &QShortcut::activated, MyNotebook, [this, page] {
            MyNotebook->setCurrentIndex(page);
            MyNotebook->tabBar()->setFocus(Qt::ShortcutFocusReason);
        });
    }
    // Esc is the page's "Cancel".
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &TForm1::BTCancel1Click);
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        growToContents();
    return handled;
}

void TForm1::growToContents()
{
    // The layouts' least size counts each wrapped text as one line, and the notebook does not
    // pass on its pages' height for a width: each page is asked, at the width the pages have.
    const QRect pageRect = MyNotebook->currentWidget()->geometry();
    int missing = 0;
    for (int page = 0; page < MyNotebook->count(); ++page) {
        QLayout *layout = MyNotebook->widget(page)->layout();
        if (layout->hasHeightForWidth())
            missing = std::max(missing, layout->totalHeightForWidth(pageRect.width()) - pageRect.height());
    }
    if (missing > 0)
        resize(width(), height() + missing);
}

void TForm1::centreOnScreen()
{
    move(screen()->availableGeometry().center() - rect().center());
}

void TForm1::FormCreate()
{
    runCommand(this, [this] {
        grouplist.init();
        LoadConfig(m_controls, grouplist);
        m_options->setIniSettings(IniSettings::read(QString::fromLatin1(IniSettings::fileName)).shown());
    });
    for (const std::string &notice : m_controls.takeLoadNotices())
        showErrorBox(this, std::runtime_error(notice));
}

void TForm1::BTOk1Click()
{
    runCommand(this, [this] {
        saveSettings();
        close();
    });
}

void TForm1::BTCancel1Click()
{
    close();
}

void TForm1::BTStartFilterClick()
{
    runCommand(this, [this] {
        saveSettings();
        startEngine();
        close();
    });
}

void TForm1::saveSettings()
{
    SaveConfig(m_controls, grouplist);
    if (const std::optional<QString> failure = IniSettings::save(QString::fromLatin1(IniSettings::fileName),
                                                                 m_options->iniSettings()))
        throw std::runtime_error(failure->toStdString());
}

void TForm1::startEngine()
{
    // VORPA.EXE of the working directory (or along PATH) comes first; without one, the engine
    // built with this program.
    for (const QString &candidate : QStringList{QString::fromLatin1(engineFileName)} + builtEngines()) {
        if (RunProgram(candidate, QString()))
            return;
    }
}

void TForm1::BtTestSettingsClick()
{
    // Only the engine built with this program knows --check: a VORPA.EXE is not asked.
    const QStringList engines = builtEngines();
    const auto found = std::find_if(engines.begin(), engines.end(), [](const QString &engine) {
        return QFileInfo(engine).isExecutable() && QFileInfo(engine).isFile();
    });
    SettingsCheckDialog dialog(this);
    runCommand(this, [&] {
        SaveConfig(m_controls, grouplist, dialog.settingsFile().toStdString());
        dialog.start(found != engines.end() ? *found : engines.back());
        dialog.exec();
    });
}

bool TForm1::RunProgram(const QString &file, const QString &directory)
{
    // Whether the engine started is not reported: the setup program ends all the same.
    return startProgram(file, directory);
}

void TForm1::BTAddNewsgroupClick()
{
    runCommand(this, [this] { addNewsgroup(ansiText(m_newsgroups->ENewGroup->text())); });
}

void TForm1::addNewsgroup(const std::string &name)
{
    if (name.empty())
        return;
    checkGroupName(name);
    grouplist.AddNewsgroup(name);
}

void TForm1::BTBrowseGroupsClick()
{
    auto *browser = new GroupBrowser([this](const std::string &file) { SaveConfig(m_controls, grouplist, file); },
                                     [this](const QStringList &names) {
                                         runCommand(this, [this, &names] {
                                             for (const QString &name : names)
                                                 addNewsgroup(ansiText(name));
                                         });
                                     },
                                     this);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->open();
}

void TForm1::LCurrentGroupsClick()
{
    const QList<QListWidgetItem *> selected = m_newsgroups->LCurrentGroups->selectedItems();
    if (!selected.isEmpty())
        m_newsgroups->ENewGroup->setText(selected.front()->text());
}

void TForm1::BTDeleteGroupClick()
{
    runCommand(this, [this] {
        const std::optional<std::string> name = selectedText(m_newsgroups->LCurrentGroups);
        if (name && !name->empty())
            grouplist.DeleteNewsgroup(*name);
    });
}

void TForm1::BtAddGfilterClick()
{
    runCommand(this, [this] {
        const QString line = m_filters->EGFilter->text();
        const std::string term = ansiText(line);
        if (term.empty())
            return;
        checkGeneralTerm(term);
        checkTermReads(generalTermName(term), line);
        grouplist.AddGFilter(term);
    });
}

void TForm1::BtDelGfilterClick()
{
    runCommand(this, [this] {
        m_filters->EGFilter->clear();
        if (const std::optional<std::string> term = selectedText(m_filters->LGfilters))
            grouplist.RemoveGFilter(*term);
    });
}

void TForm1::CCurrentGroupChange()
{
    runCommand(this, [this] { grouplist.GUpdateSFilterlist(); });
}

void TForm1::BtAddSfilterClick()
{
    runCommand(this, [this] {
        const QString line = m_filters->ESFilter->text();
        const std::string term = ansiText(line);
        if (term.empty())
            return;
        const std::string group = ansiText(m_filters->CCurrentGroup->currentText());
        checkGroupTerm(group, term);
        checkTermReads(groupTermName(group, term), line);
        grouplist.AddSFilter(group, term);
    });
}

void TForm1::BtDelSfilterClick()
{
    runCommand(this, [this] {
        m_filters->ESFilter->clear();
        const std::optional<std::string> term = selectedText(m_filters->LSfilters);
        if (term)
            grouplist.removeSFilter(ansiText(m_filters->CCurrentGroup->currentText()), *term);
    });
}

void TForm1::RFullHeaderClick()
{
    // The parts keep their ticks while the full header is scanned; they are only switched off.
    const bool partsApply = !m_options->RFullHeader->isChecked();
    m_options->RSubject->setEnabled(partsApply);
    m_options->RSender->setEnabled(partsApply);
    m_options->ROrganization->setEnabled(partsApply);
}

void TForm1::BtLogClick()
{
    LogView *log = m_options->MLog;
    if (!log->isHidden()) {
        log->closeLog();
        log->hide();
        m_options->BtLog->setText(QStringLiteral("View Log"));
        return;
    }
    runCommand(this, [this, log] {
        log->clear();
        log->openLog();
        log->show();
        log->scrollToBottom();
        m_options->BtLog->setText(QStringLiteral("Close Log"));
    });
}
