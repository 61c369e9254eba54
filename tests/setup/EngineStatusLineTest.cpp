// The engine's line on the page "Connection" against a real engine scanning a real INN, and
// "Stop filter" ending it.

#include "setup/EngineStatusLine.h"
#include "enginefiles/EngineStatus.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/InnServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <memory>

class EngineStatusLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lineFollowsTheEngineAndStopFilterEndsIt();

private:
    std::unique_ptr<InnServer> m_inn;
};

void EngineStatusLineTest::initTestCase()
{
    // "Stop filter" runs the engine of this build, found along PATH.
    const QString directory = QFileInfo(QStringLiteral(VORPA_FILTER_PROGRAM)).absolutePath();
    qputenv("PATH", directory.toLocal8Bit() + ':' + qgetenv("PATH"));
    m_inn = std::make_unique<InnServer>(std::vector<std::string>{"vorpa.test.status"});
}

void EngineStatusLineTest::lineFollowsTheEngineAndStopFilterEndsIt()
{
    // A pass at start, then one every minute.
    SetupWindow window(settingsEntries("127.0.0.1:" + std::to_string(m_inn->port()), "127.0.0.1:1", "me@example.test",
                                       "TRUE", "Minutes", "1", "0", "FALSE", "TRUE", "FALSE", "FALSE", "FALSE")
                       + crlfLines({"#GROUP", "vorpa.test.status", "match", ""}));
    auto *line = window.find<EngineStatusLine>("EngineStatusLine");
    auto *state = window.find<QLabel>("LEngineState");
    auto *stop = window.find<QPushButton>("BTStopFilter");
    QCOMPARE(state->text(), QStringLiteral("Filter engine: not running"));
    QVERIFY(!stop->isEnabled());

    QProcess engine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir::currentPath());
    engine.setProcessEnvironment(environment);
    engine.start(QStringLiteral(VORPA_FILTER_PROGRAM), {});
    QVERIFY(engine.waitForStarted(10000));
    const qint64 pid = engine.processId();
    // The line follows on its own, every few seconds.
    QTRY_VERIFY_WITH_TIMEOUT(state->text().contains("next at"), 30000);
    QVERIFY2(state->text().startsWith("Filter engine: running since "), qPrintable(state->text()));
    QVERIFY2(state->text().contains(", last pass "), qPrintable(state->text()));
    QVERIFY2(state->text().contains(" (0 articles, 0 mailed), next at "), qPrintable(state->text()));
    QVERIFY(stop->isEnabled());

    window.showPageOf(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(engine.state() == QProcess::NotRunning, 20000);
    QCOMPARE(engine.exitStatus(), QProcess::NormalExit);
    QCOMPARE(engine.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Filter engine: not running"), 10000);
    QVERIFY(!stop->isEnabled());
    const std::optional<EngineStatus> status = EngineStatus::parse(
        QByteArray::fromStdString(TempDir::readFile(EngineStatus::fileName)));
    QVERIFY(status);
    QCOMPARE(status->pid, pid);
    QVERIFY(status->ended.isValid());
    line->refresh();
    QCOMPARE(state->text(), QStringLiteral("Filter engine: not running"));
}

QTEST_MAIN(EngineStatusLineTest)
#include "EngineStatusLineTest.moc"
