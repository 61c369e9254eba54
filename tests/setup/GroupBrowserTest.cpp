// "Browse...": the server's group list fetched by the engine from a real INN, searched as the
// user types, and groups added as "Add group" adds them; the search itself on a small list.

#include "setup/GroupBrowser.h"
#include "enginefiles/ServerGroupList.h"
#include "setup/GroupFilter.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedLineServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeView>

#include <memory>

namespace {

// The engine the window runs: the one of this build, found along PATH.
void putEngineOnPath()
{
    const QString directory = QFileInfo(QStringLiteral(VORPA_FILTER_PROGRAM)).absolutePath();
    const QByteArray path = qgetenv("PATH");
    if (!path.startsWith(directory.toLocal8Bit() + ':'))
        qputenv("PATH", directory.toLocal8Bit() + ':' + path);
}

std::string settingsWithServer(const std::string &server)
{
    return settingsEntries(server, "", "me@example.test", "TRUE", "Hours", "0", "0", "TRUE", "FALSE", "FALSE", "FALSE",
                           "FALSE");
}

// The names a view shows, in order.
QStringList shownNames(const QTreeView *view)
{
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        names += view->model()->index(row, 0).data().toString();
    return names;
}

std::vector<ServerGroup> smallList()
{
    return {
        {"alt.binaries.pictures", ""},
        {"comp.lang.c", "Discussion about C."},
        {"comp.lang.c++", "The object-oriented C++ language."},
        {"comp.os.linux.misc", "Linux-specific topics not covered by other groups."},
        {"de.comp.lang.c", "Die Programmiersprache C."},
        {"de.rec.musik", "Musik auf der B\xc3\x9cHNE"},
        {"rec.music.misc", "Music lovers' group."},
    };
}

} // namespace

class GroupBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searchNarrowsTheList_data();
    void searchNarrowsTheList();
    void listFillsFromTheServerFiltersAndAddsGroups();
    void cancelKeepsTheListThatWasThere();
    void failureIsShownInWords();
    void refreshStartsTlsBeforeAnyLogin();

private:
    std::unique_ptr<InnServer> m_inn;
};

void GroupBrowserTest::initTestCase()
{
    putEngineOnPath();
    m_inn = std::make_unique<InnServer>(
        std::vector<std::string>{"comp.lang.c", "comp.lang.python", "comp.os.linux.misc", "rec.music.misc"});
    m_inn->describeGroup("comp.lang.c", "Discussion about C.");
    m_inn->describeGroup("comp.lang.python", "The Python computer language.");
}

void GroupBrowserTest::searchNarrowsTheList_data()
{
    // Searches typed one after the other into the same filter, and the rows each leaves.
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("empty_search_shows_all") << QStringList{""} << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("typed_letter_by_letter") << QStringList{"c", "co", "com", "comp.l"} << QList<int>{1, 2, 4};
    QTest::newRow("backspace_widens_again") << QStringList{"comp.lang.c+", "comp.lang.c"} << QList<int>{1, 2, 4};
    QTest::newRow("case_does_not_matter") << QStringList{"LINUX"} << QList<int>{3};
    QTest::newRow("description_counts") << QStringList{"lovers"} << QList<int>{6};
    QTest::newRow("every_word_must_be_there") << QStringList{"c", "c lang", "c lang de"} << QList<int>{4};
    QTest::newRow("words_in_any_order") << QStringList{"misc rec"} << QList<int>{6};
    QTest::newRow("word_replaced_searches_anew") << QStringList{"linux", "music"} << QList<int>{6};
    QTest::newRow("non_ascii_upper_case") << QStringList{"b\xc3\xbc"
                                                         "hne"}
                                          << QList<int>{5};
    QTest::newRow("blanks_alone_show_all") << QStringList{"xyz", "  \t "} << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("no_group_matches") << QStringList{"comp", "compx"} << QList<int>{};
    // A word that would span two groups' lines matches neither.
    QTest::newRow("no_match_across_groups") << QStringList{"pictures\tcomp"} << QList<int>{};
}

void GroupBrowserTest::searchNarrowsTheList()
{
    QFETCH(QStringList, searches);
    QFETCH(QList<int>, rows);
    GroupFilter filter(smallList());
    for (const QString &search : searches)
        filter.setSearch(search);
    QCOMPARE(QList<int>(filter.rows().begin(), filter.rows().end()), rows);
}

void GroupBrowserTest::listFillsFromTheServerFiltersAndAddsGroups()
{
    SetupWindow window(settingsWithServer("127.0.0.1:" + std::to_string(m_inn->port())));
    window.click("BTBrowseGroups");
    auto *browser = window.find<GroupBrowser>("GroupBrowser");
    QTRY_VERIFY(browser->isVisible());
    QVERIFY(!QFileInfo::exists(ServerGroupList::fileName));
    QVERIFY(browser->LGroupList->text().contains("Refresh"));

    QTest::mouseClick(browser->BtRefreshGroups, Qt::LeftButton);
    QVERIFY(browser->BtCancelFetch->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(browser->BtRefreshGroups->isEnabled(), 60000);
    QCOMPARE(browser->LFetchProgress->text(), QString());
    QVERIFY2(browser->LGroupList->text().contains(QStringLiteral("groups of 127.0.0.1:%1, fetched").arg(m_inn->port())),
             qPrintable(browser->LGroupList->text()));
    const QStringList all = shownNames(browser->TServerGroups);
    for (const char *group : {"comp.lang.c", "comp.lang.python", "comp.os.linux.misc", "rec.music.misc", "control"})
        QVERIFY2(all.contains(group), group);
    QCOMPARE(browser->TServerGroups->model()->index(all.indexOf("comp.lang.python"), 1).data().toString(),
             QStringLiteral("The Python computer language."));

    QTest::keyClicks(browser->ESearchGroups, "comp.");
    QCOMPARE(shownNames(browser->TServerGroups),
             (QStringList{"comp.lang.c", "comp.lang.python", "comp.os.linux.misc"}));
    QTest::keyClicks(browser->ESearchGroups, "lang");
    QCOMPARE(shownNames(browser->TServerGroups), (QStringList{"comp.lang.c", "comp.lang.python"}));
    // Return goes from the search to the list, with the dialog still open.
    QTest::keyClick(browser->ESearchGroups, Qt::Key_Return);
    QVERIFY(browser->isVisible());
    QCOMPARE(browser->focusWidget(), browser->TServerGroups);

    // The first group found is selected, ready for "Add"; then two rows, as the user picks
    // them: a click, then a Ctrl+click.
    QTreeView *view = browser->TServerGroups;
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{view->model()->index(0, 0)});
    QVERIFY(browser->BtAddGroups->isEnabled());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(view->model()->index(1, 0)).center());
    QVERIFY(browser->BtAddGroups->isEnabled());
    // A blank after the words searches for nothing new: the selection stays.
    QTest::keyClick(browser->ESearchGroups, Qt::Key_Space);
    QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
    QVERIFY(browser->BtAddGroups->isEnabled());
    QTest::mouseClick(browser->BtAddGroups, Qt::LeftButton);
    // In the list's order, the group added last first, as two "Add group" leave it.
    QCOMPARE(itemTexts(window.find<QListWidget>("LCurrentGroups")), (QStringList{"comp.lang.python", "comp.lang.c"}));
    QVERIFY(window.errors.takeTexts().isEmpty());

    // The list is kept: a browser opened again shows it without a fetch.
    QTest::mouseClick(browser->BtCloseGroups, Qt::LeftButton);
    QTRY_VERIFY(window.form().findChildren<GroupBrowser *>().isEmpty());
    window.click("BTBrowseGroups");
    auto *again = window.find<GroupBrowser>("GroupBrowser");
    QCOMPARE(shownNames(again->TServerGroups), all);

    // "Close" saves the groups as "Add group" would have.
    window.click("BTOk2");
    QVERIFY(SetupWindow::configText().find("comp.lang.python") != std::string::npos);
}

void GroupBrowserTest::cancelKeepsTheListThatWasThere()
{
    // A server that accepts and never greets: the engine waits until it is cancelled.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SetupWindow window(settingsWithServer("127.0.0.1:" + std::to_string(silent.serverPort())));
    ServerGroupList kept;
    kept.server = QStringLiteral("news.example.net");
    kept.fetched = QDateTime::currentDateTimeUtc();
    kept.groups = smallList();
    TempDir::writeFile(ServerGroupList::fileName, kept.toBytes().toStdString());

    window.click("BTBrowseGroups");
    auto *browser = window.find<GroupBrowser>("GroupBrowser");
    QCOMPARE(browser->TServerGroups->model()->rowCount(), 7);
    QTest::mouseClick(browser->BtRefreshGroups, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(browser->LFetchProgress->text().startsWith("connecting to 127.0.0.1:"), 20000);
    QTest::mouseClick(browser->BtCancelFetch, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(browser->BtRefreshGroups->isEnabled(), 20000);
    QCOMPARE(browser->LFetchProgress->text(), QStringLiteral("No new list: cancelled"));
    QCOMPARE(TempDir::readFile(ServerGroupList::fileName), kept.toBytes().toStdString());
    QCOMPARE(browser->TServerGroups->model()->rowCount(), 7);
}

void GroupBrowserTest::failureIsShownInWords()
{
    SetupWindow window(settingsWithServer(""));
    window.type("ENewsServer", "127.0.0.1:99999");
    window.click("BTBrowseGroups");
    auto *browser = window.find<GroupBrowser>("GroupBrowser");
    QTest::mouseClick(browser->BtRefreshGroups, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(browser->BtRefreshGroups->isEnabled(), 20000);
    // The field's text, not yet saved, is what the engine was given.
    QVERIFY2(
        browser->LFetchProgress->text().startsWith("No new list: #NNTP \"127.0.0.1:99999\" is no news server address"),
        qPrintable(browser->LFetchProgress->text()));
    QVERIFY(!QFileInfo::exists(ServerGroupList::fileName));
}

void GroupBrowserTest::refreshStartsTlsBeforeAnyLogin()
{
    // A plain news server on the port of a server marked TLS, and a login for its host: the
    // engine is given the server as a pass reads it, and starts TLS before it says anything.
    ScriptedLineServer plain({"L: 500", "S: 200 news.example.test ready", "X: wait"});
    SetupWindow window(settingsWithServer("nntps://127.0.0.1:" + std::to_string(plain.port())));
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login reader password never-in-clear\n");
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    window.click("BTBrowseGroups");
    auto *browser = window.find<GroupBrowser>("GroupBrowser");
    QTest::mouseClick(browser->BtRefreshGroups, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(browser->BtRefreshGroups->isEnabled(), 60000);
    QVERIFY(plain.waitForClose());
    QVERIFY2(plain.receivedTlsHandshakeFirst(), plain.received().c_str());
    QVERIFY(plain.received().find("AUTHINFO") == std::string::npos);
    QVERIFY(plain.received().find("never-in-clear") == std::string::npos);
    QVERIFY2(browser->LFetchProgress->text().startsWith("No new list:"), qPrintable(browser->LFetchProgress->text()));
}

QTEST_MAIN(GroupBrowserTest)
#include "GroupBrowserTest.moc"
