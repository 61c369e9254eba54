// The window without a mouse: the pages by their initials, the focus after "Stop filter",
// Return in a finished "Test settings", Alt+A in "Browse..." after a search; and the browser's
// count of groups in words.

#include "enginefiles/ServerGroupList.h"
#include "setup/GroupBrowser.h"
#include "setup/SettingsCheckDialog.h"
#include "tests/setup/SetupWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

namespace {

// The news server's list of groups, as a fetch leaves it in the working directory.
void writeGroupList(const std::vector<ServerGroup> &groups)
{
    ServerGroupList list;
    list.server = QStringLiteral("news.example");
    list.fetched = QDateTime::currentDateTimeUtc();
    list.groups = groups;
    QFile file(QString::fromLatin1(ServerGroupList::fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(list.toBytes());
}

GroupBrowser *openBrowser(SetupWindow &window)
{
    window.click("BTBrowseGroups");
    auto *browser = window.find<GroupBrowser>("GroupBrowser");
    // Under the offscreen platform a new window is not made active on its own.
    browser->activateWindow();
    if (!QTest::qWaitFor([browser] { return browser->isActiveWindow(); }))
        qFatal("the group browser did not become the active window");
    return browser;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void altAndAPageInitialBringThePage_data();
    void altAndAPageInitialBringThePage();
    void stopFilterLeavesTheFocusOnTheStatusLine();
    void returnClosesAFinishedSettingsTest();
    void altAAddsTheFirstGroupFoundBySearch();
    void browserCountsGroupsInWords_data();
    void browserCountsGroupsInWords();
};

void KeyboardTest::altAndAPageInitialBringThePage_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("page");
    QTest::newRow("newsgroups") << 0 << Qt::Key_N << 1;
    QTest::newRow("filters_of_lower_case_caption") << 0 << Qt::Key_F << 2;
    QTest::newRow("options") << 0 << Qt::Key_O << 3;
    QTest::newRow("info") << 0 << Qt::Key_I << 4;
    QTest::newRow("back_to_connection") << 4 << Qt::Key_C << 0;
}

void KeyboardTest::altAndAPageInitialBringThePage()
{
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(int, page);
    SetupWindow window(defaultEntries());
    auto *notebook = window.find<QTabWidget>("MyNotebook");
    notebook->setCurrentIndex(from);
    window.focus("MyNotebook");
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    QCOMPARE(notebook->currentIndex(), page);
    QVERIFY(notebook->isAncestorOf(QApplication::focusWidget()));
    // The captions are the same as ever, with no mark of a mnemonic.
    QStringList captions;
    for (int tab = 0; tab < notebook->count(); ++tab)
        captions += notebook->tabText(tab);
    QCOMPARE(captions, QStringList({"Connection", "Newsgroups", "filters", "Options", "Info"}));
}

void KeyboardTest::stopFilterLeavesTheFocusOnTheStatusLine()
{
    // An engine as the window sees one: the lock of the folder, held by a live process. No
    // vorpa-filter is found to stop it, so the engine stays "running".
    QProcess holder;
    holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    QVERIFY(holder.waitForStarted());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    SetupWindow window(defaultEntries());
    {
        QFile lock(QStringLiteral("vorpa-filter.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(holder.processId()) + "\nvorpa-filter\n" + QSysInfo::machineHostName().toUtf8()
                   + "\n");
    }
    auto *stop = window.find<QPushButton>("BTStopFilter");
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), 10000);
    window.focus("BTStopFilter");
    window.press(Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), window.find<QLabel>("LEngineState"));
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), 10000);
    QCOMPARE(QApplication::focusWidget(), window.find<QLabel>("LEngineState"));
    qputenv("PATH", path);
    holder.kill();
    holder.waitForFinished();
}

void KeyboardTest::returnClosesAFinishedSettingsTest()
{
    TempDir dir;
    SettingsCheckDialog dialog(nullptr);
    dialog.start(QStringLiteral("/bin/false"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QTRY_VERIFY(buttons->button(QDialogButtonBox::Close));
    // Wherever the focus is in the dialog, as after reading the steps.
    auto *steps = dialog.findChild<QListWidget *>(QStringLiteral("LCheckSteps"));
    steps->setFocus();
    QTRY_VERIFY(steps->hasFocus());
    QTest::keyClick(steps, Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void KeyboardTest::altAAddsTheFirstGroupFoundBySearch()
{
    SetupWindow window(defaultEntries());
    writeGroupList({{"comp.lang.c", "C."}, {"rec.music.misc", "Music."}, {"rec.music.early", ""}});
    GroupBrowser *browser = openBrowser(window);
    auto *groups = window.find<QListWidget>("LCurrentGroups");
    browser->ESearchGroups->setFocus();
    QTest::keyClicks(browser->ESearchGroups, "music");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(itemTexts(groups), QStringList{"rec.music.early"});

    // Back to the search (Alt+S), a new search, and the first group it finds is the one added.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(browser->ESearchGroups->hasFocus());
    QTest::keyClick(browser->ESearchGroups, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(browser->ESearchGroups, "comp");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(itemTexts(groups).size(), 2);
    QVERIFY(itemTexts(groups).contains("comp.lang.c"));
}

void KeyboardTest::browserCountsGroupsInWords_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("words");
    QTest::newRow("one") << 1 << "1 group of news.example, fetched ";
    QTest::newRow("two") << 2 << "2 groups of news.example, fetched ";
    QTest::newRow("none") << 0 << "0 groups of news.example, fetched ";
}

void KeyboardTest::browserCountsGroupsInWords()
{
    QFETCH(int, count);
    QFETCH(QString, words);
    SetupWindow window(defaultEntries());
    std::vector<ServerGroup> groups;
    for (int group = 0; group < count; ++group)
        groups.push_back({"group." + QByteArray::number(group), ""});
    writeGroupList(groups);
    GroupBrowser *browser = openBrowser(window);
    QVERIFY2(browser->LGroupList->text().startsWith(words), qPrintable(browser->LGroupList->text()));
}

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
