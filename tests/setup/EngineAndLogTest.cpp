// Starting the filter engine and the log view.

#include "setup/LogFile.h"
#include "tests/setup/SetupWindow.h"

#include <QDir>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

namespace {

// A stand-in for the engine: it writes down where it ran, how many arguments it had and the
// config.txt it found, and puts that in place at once so that a reader never sees half of it.
const std::string engineScript = "#!/bin/sh\n"
                                 "{ pwd; echo \"$#\"; cat config.txt; } > ran.tmp && mv ran.tmp ran.txt\n";

void installEngine(const std::filesystem::path &file)
{
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    TempDir::writeFile(file, engineScript);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

bool engineRan()
{
    return std::filesystem::exists("ran.txt");
}

} // namespace

class EngineAndLogTest : public QObject {
    Q_OBJECT
private slots:
    void startFilterSavesStartsTheEngineAndCloses_data();
    void startFilterSavesStartsTheEngineAndCloses();
    void startFilterClosesWithoutAnEngine();
    void startFilterAfterAFailedSaveStartsNothing();
    void logViewTogglesAndReloads();
    void missingLogShowsTheErrorAndStaysHidden();
    void emptyLogOpensEmpty();
    void logAboveCapacityIsRefused();
    void logTextKeepsItsLinesAndCharacters();
};

void EngineAndLogTest::startFilterSavesStartsTheEngineAndCloses_data()
{
    QTest::addColumn<QString>("engineFile");
    QTest::addColumn<bool>("onPath");
    QTest::newRow("exact_name") << "VORPA.EXE" << false;
    QTest::newRow("name_in_other_case") << "vorpa.exe" << false;
    QTest::newRow("found_along_PATH") << "bin/VORPA.EXE" << true;
    // Without a VORPA.EXE, the engine built with the setup program.
    QTest::newRow("built_engine_along_PATH") << "bin/vorpa-filter" << true;
}

void EngineAndLogTest::startFilterSavesStartsTheEngineAndCloses()
{
    QFETCH(QString, engineFile);
    QFETCH(bool, onPath);
    SetupWindow window(defaultEntries());
    installEngine(engineFile.toStdString());
    const QByteArray path = qgetenv("PATH");
    if (onPath)
        qputenv("PATH", QDir::current().absoluteFilePath("bin").toLocal8Bit() + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    window.type("ENewsServer", "news.example");
    window.click("BTStartFilter");
    QVERIFY(!window.form().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(engineRan(), 10000);

    const std::string config = SetupWindow::configText();
    QCOMPARE(config.substr(0, 22), "#NNTP\r\nnews.example\r\n\r");
    const std::string directory = QDir::current().canonicalPath().toStdString();
    QCOMPARE(TempDir::readFile("ran.txt"), directory + "\n0\n" + config);
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void EngineAndLogTest::startFilterClosesWithoutAnEngine()
{
    SetupWindow window(defaultEntries());
    window.type("EEmailadres", "me@example");
    window.click("BTStartFilter");
    QVERIFY(!window.form().isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
    QCOMPARE(SetupWindow::configText(), settingsEntries("", "", "me@example", "TRUE", "Hours", "0", "0", "TRUE",
                                                        "FALSE", "FALSE", "FALSE", "FALSE"));
}

void EngineAndLogTest::startFilterAfterAFailedSaveStartsNothing()
{
    SetupWindow window(defaultEntries());
    installEngine("VORPA.EXE");
    std::filesystem::remove("config.txt");
    std::filesystem::create_directory("config.txt");
    window.click("BTStartFilter");
    QCOMPARE(window.errors.takeTexts(), QStringList{"File access denied."});
    QVERIFY(window.form().isVisible());
    // An engine that had been started would have written its report by now.
    QTest::qWait(500);
    QVERIFY(!engineRan());
}

void EngineAndLogTest::logViewTogglesAndReloads()
{
    SetupWindow window(defaultEntries());
    auto *log = window.find<QPlainTextEdit>("MLog");
    auto *button = window.find<QPushButton>("BtLog");
    TempDir::writeFile("logfile.txt", crlfLines({"first run"}));
    window.click("BtLog");
    QVERIFY(log->isVisible());
    QCOMPARE(log->toPlainText(), "first run\n");
    QCOMPARE(button->text(), "Close Log");

    QTest::keyClicks(log, "typed");
    TempDir::writeFile("logfile.txt", crlfLines({"first run", "second run"}));
    window.click("BtLog");
    QVERIFY(!log->isVisible());
    QCOMPARE(button->text(), "View Log");
    QVERIFY(window.find<QPushButton>("BTOk4")->isVisible());

    window.click("BtLog");
    QCOMPARE(log->toPlainText(), "first run\nsecond run\n");
    QVERIFY(log->isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void EngineAndLogTest::missingLogShowsTheErrorAndStaysHidden()
{
    SetupWindow window(defaultEntries());
    auto *log = window.find<QPlainTextEdit>("MLog");
    window.click("BtLog");
    QCOMPARE(window.errors.takeTexts(), QStringList{"Cannot open file logfile.txt."});
    QVERIFY(log->isHidden());
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "View Log");

    TempDir::writeFile("logfile.txt", "now there\r\n");
    window.click("BtLog");
    QVERIFY(log->isVisible());
    QCOMPARE(log->toPlainText(), "now there\n");
}

void EngineAndLogTest::emptyLogOpensEmpty()
{
    SetupWindow window(defaultEntries());
    TempDir::writeFile("logfile.txt", "");
    window.click("BtLog");
    QVERIFY(window.find<QPlainTextEdit>("MLog")->isVisible());
    QCOMPARE(window.find<QPlainTextEdit>("MLog")->toPlainText(), "");
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "Close Log");
}

void EngineAndLogTest::logAboveCapacityIsRefused()
{
    SetupWindow window(defaultEntries());
    auto *log = window.find<QPlainTextEdit>("MLog");
    TempDir::writeFile("logfile.txt", "old\r\n");
    window.click("BtLog");
    window.click("BtLog");

    TempDir::writeFile("logfile.txt", std::string(size_t(LogFile::capacityBytes) + 1, 'x'));
    window.click("BtLog");
    QCOMPARE(window.errors.takeTexts(), QStringList{"Text exceeds memo capacity."});
    QVERIFY(log->isHidden());
    QCOMPARE(log->toPlainText(), "");
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "View Log");
}

void EngineAndLogTest::logTextKeepsItsLinesAndCharacters()
{
    TempDir dir;
    TempDir::writeFile("logfile.txt", "caf\xe9 \x80\r\nunix\nold mac\rlast");
    QCOMPARE(LogFile::readText(), QString::fromUtf8("café €\nunix\nold mac\nlast"));
    TempDir::writeFile("logfile.txt", std::string(size_t(LogFile::capacityBytes), '\n'));
    QCOMPARE(LogFile::readText().size(), LogFile::capacityBytes);
}

QTEST_MAIN(EngineAndLogTest)
#include "EngineAndLogTest.moc"
