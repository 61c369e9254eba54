/*
 * A dialog that shows the server's group list as GroupListModel rows, narrowed as the search field
 * changes, and adds the selected names through the addGroups callback. "Refresh" starts
 * GroupListFetch on the settings written by writeSettings. The fetch's progress lines either carry
 * the server's certificate, kept in m_certificate, or are shown in LFetchProgress. When the fetch
 * ends, success reloads the list from its file. A failure shows why, with the certificate's
 * details when one was seen. "Trust this certificate" stores it, then fetches again.
 */
#include "setup/GroupBrowser.h"

#include "enginefiles/ServerGroupList.h"
#include "enginefiles/TrustedCertificates.h"
#include "setup/Accessibility.h"
#include "setup/EngineProgram.h"
#include "setup/GroupListFetch.h"
#include "setup/GroupListModel.h"
#include "setup/Named.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

GroupBrowser::GroupBrowser(std::function<void(const std::string &settingsFile)> writeSettings,
                           std::function<void(const QStringList &)> addGroups, QWidget *parent)
    : QDialog(parent)
    , LGroupList(named<QLabel>("LGroupList"))
    , BtRefreshGroups(named<QPushButton>("BtRefreshGroups", QStringLiteral("&Refresh")))
    , BtCancelFetch(named<QPushButton>("BtCancelFetch", QStringLiteral("Cancel")))
    , LFetchProgress(named<QLabel>("LFetchProgress"))
    , LSearchGroups(named<QLabel>("LSearchGroups", QStringLiteral("&Search:")))
    , ESearchGroups(named<QLineEdit>("ESearchGroups"))
    , TServerGroups(named<QTreeView>("TServerGroups"))
    , BtAddGroups(named<QPushButton>("BtAddGroups", QStringLiteral("&Add")))
    , BtCloseGroups(named<QPushButton>("BtCloseGroups", QStringLiteral("Close")))
    , BtTrustCertificate(named<QPushButton>("BtTrustCertificate", QStringLiteral("&Trust this certificate")))
    , m_writeSettings(std::move(writeSettings))
    , m_addGroups(std::move(addGroups))
    , m_model(new GroupListModel(this))
    , m_fetch(new GroupListFetch(this))
{
    // The model and the fetch are created with this dialog as parent, so Qt deletes them with it.
    setObjectName(QStringLiteral("GroupBrowser"));
    setWindowTitle(QStringLiteral("Newsgroups of the server"));
    resize(560, 440);

    LGroupList->setWordWrap(true);
    Accessibility::markAsStatus(LFetchProgress, QStringLiteral("Progress of the fetch"));
    // Why a fetch failed is read whole, wrapped at words.
    LFetchProgress->setWordWrap(true);
    LFetchProgress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Shown only after a failed fetch whose certificate is trustable().
    BtTrustCertificate->hide();
    BtRefreshGroups->setAccessibleName(QStringLiteral("Fetch the server's groups again"));
    BtCancelFetch->setAccessibleName(QStringLiteral("Cancel the fetch"));
    ESearchGroups->setAccessibleName(QStringLiteral("Search the groups"));
    ESearchGroups->setPlaceholderText(QStringLiteral("words of the name or description"));
    ESearchGroups->setClearButtonEnabled(true);
    LSearchGroups->setBuddy(ESearchGroups);
    TServerGroups->setAccessibleName(QStringLiteral("The server's groups"));
    TServerGroups->setModel(m_model);
    TServerGroups->setRootIsDecorated(false);
    TServerGroups->setUniformRowHeights(true);
    TServerGroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TServerGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
    TServerGroups->header()->resizeSection(GroupListModel::NameColumn, 240);
    BtAddGroups->setAccessibleName(QStringLiteral("Add the selected groups"));
    // Cancel is usable only while a fetch runs; Add only while a row is selected.
    BtCancelFetch->setEnabled(false);
    BtAddGroups->setEnabled(false);
    // Return in the search goes to the list, never to a button that would close the dialog.
    for (QPushButton *button : {BtRefreshGroups, BtCancelFetch, BtAddGroups, BtCloseGroups, BtTrustCertificate})
        button->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(LGroupList, 1);
    top->addWidget(BtRefreshGroups);
    top->addWidget(BtCancelFetch);
    auto *search = new QHBoxLayout;
    search->addWidget(LSearchGroups);
    search->addWidget(ESearchGroups, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LFetchProgress, 1);
    buttons->addWidget(BtTrustCertificate);
    buttons->addWidget(BtAddGroups);
    buttons->addWidget(BtCloseGroups);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(search);
    layout->addWidget(TServerGroups, 1);
    layout->addLayout(buttons);

    connect(BtRefreshGroups, &QPushButton::clicked, this, &GroupBrowser::refresh);
    // Cancel goes straight to the fetch, which ignores it when nothing runs.
    connect(BtCancelFetch, &QPushButton::clicked, m_fetch, &GroupListFetch::cancel);
    connect(BtAddGroups, &QPushButton::clicked, this, &GroupBrowser::addSelected);
    connect(BtCloseGroups, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtTrustCertificate, &QPushButton::clicked, this, &GroupBrowser::trustCertificate);
    // Each change of the search text refilters the model, which resets only when the words change.
    connect(ESearchGroups, &QLineEdit::textChanged, m_model, &GroupListModel::setSearch);
    connect(TServerGroups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GroupBrowser::updateButtons);
    // A model reset drops the view's selection, so the Add button is updated with it.
    connect(m_model, &QAbstractItemModel::modelReset, this, &GroupBrowser::updateButtons);
    // After a search the first group found is selected, so that "Add" (Alt+A) adds it at once.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Selecting the first row raises selectionChanged, which enables Add through
        // updateButtons; with an empty search nothing is selected.
        if (!ESearchGroups->text().trimmed().isEmpty() && m_model->rowCount() > 0)
            TServerGroups->setCurrentIndex(m_model->index(0, GroupListModel::NameColumn));
    });
    connect(TServerGroups, &QTreeView::doubleClicked, this, &GroupBrowser::addSelected);
    // Return in the search moves focus to the list and gives it a current row when it has none, so
    // the arrow keys and Add work from there.
    connect(ESearchGroups, &QLineEdit::returnPressed, TServerGroups, [this] {
        TServerGroups->setFocus(Qt::TabFocusReason);
        if (!TServerGroups->currentIndex().isValid() && m_model->rowCount() > 0)
            TServerGroups->setCurrentIndex(m_model->index(0, GroupListModel::NameColumn));
    });
    m_fetch->onProgress = [this](const QString &line) {
        // A line that parses as a certificate is kept, not shown; each other line replaces the
        // last, so only the latest progress shows.
        if (const std::optional<ServerCertificate> certificate = ServerCertificate::fromLine(line))
            m_certificate = certificate;
        else
            LFetchProgress->setText(line);
    };
    m_fetch->onFinished = [this](const QString &failure) { fetchFinished(failure); };

    // The dialog opens on the list fetched before, if any.
    loadList();
}

GroupBrowser::~GroupBrowser() = default;

void GroupBrowser::loadList()
{
    QString failure;
    // Without a list the model is emptied, so no rows of an earlier list stay in view.
    std::optional<ServerGroupList> list = ServerGroupList::load(&failure);
    if (!list) {
        LGroupList->setText(QStringLiteral("No list of the server's groups yet: \"Refresh\" fetches it."));
        m_model->setList({});
        return;
    }
    const size_t count = list->groups.size();
    // One group reads "1 group of", any other count "groups"; QLocale groups the digits, as 12345
    // to "12,345" in an English locale.
    LGroupList->setText(
        (count == 1 ? QStringLiteral("%1 group of %2, fetched %3") : QStringLiteral("%1 groups of %2, fetched %3"))
            .arg(QLocale().toString(qlonglong(count)), list->server,
                 QLocale().toString(list->fetched.toLocalTime(), QLocale::ShortFormat)));
    m_model->setList(std::move(*list));
}

void GroupBrowser::refresh()
{
    // Refresh stays disabled until fetchFinished, so a second fetch is not asked for while one
    // runs.
    BtRefreshGroups->setEnabled(false);
    BtCancelFetch->setEnabled(true);
    BtTrustCertificate->hide();
    // Only a certificate seen during this fetch may be offered for trust.
    m_certificate.reset();
    LFetchProgress->setText(QStringLiteral("Fetching the list..."));
    m_fetch->start(engineProgram(), m_writeSettings);
}

void GroupBrowser::fetchFinished(const QString &failure)
{
    BtRefreshGroups->setEnabled(true);
    BtCancelFetch->setEnabled(false);
    // An empty failure means success: the progress text is cleared and the new list is loaded.
    QString shown = failure.isEmpty() ? QString() : QStringLiteral("No new list: %1").arg(failure);
    // Certificate details are added only to a failure, and the trust button shows only when the
    // certificate allows it.
    if (!failure.isEmpty() && m_certificate) {
        shown += QStringLiteral("\nThe certificate is for \"%1\", issued by \"%2\", valid until %3; SHA-256 "
                                "fingerprint %4.")
                     .arg(m_certificate->subject, m_certificate->issuer,
                          QLocale().toString(m_certificate->validUntil.date(), QLocale::ShortFormat),
                          m_certificate->fingerprint());
        BtTrustCertificate->setVisible(m_certificate->trustable());
    }
    LFetchProgress->setText(shown);
    if (failure.isEmpty())
        loadList();
}

void GroupBrowser::trustCertificate()
{
    // Without a certificate from the last fetch there is nothing to store.
    if (!m_certificate)
        return;
    // The certificate is stored for the working directory, where the engine runs; a failure is
    // shown and the fetch is not repeated.
    if (const std::optional<QString> failure = trustForItsServer(*m_certificate, QDir::currentPath())) {
        LFetchProgress->setText(QStringLiteral("The certificate could not be kept: %1").arg(*failure));
        return;
    }
    // Fetching again lets the engine reach the server with the certificate now trusted.
    refresh();
}

void GroupBrowser::addSelected()
{
    // selectedRows gives one index per fully selected row, in the order they were selected;
    // sorting puts the names in the list's order.
    QModelIndexList rows = TServerGroups->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const QModelIndex &index : rows)
        names += m_model->groupName(index.row());
    // Nothing is passed on when no row is selected.
    if (!names.isEmpty())
        m_addGroups(names);
}

void GroupBrowser::updateButtons()
{
    // Add is enabled exactly while any row is selected.
    BtAddGroups->setEnabled(TServerGroups->selectionModel()->hasSelection());
}
