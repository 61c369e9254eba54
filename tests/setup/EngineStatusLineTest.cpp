// The engine's line on the page "Connection" against a real engine scanning a real INN, and
// "Stop filter" ending it; the line after a single pass whose mail could not go out; and the
// hint above "Start filter now!", which follows the interval.

#include "setup/EngineStatusLine.h"
#include "enginefiles/EngineStatus.h"
#include "tests/engine/MailScript.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/InnServer.h"
#include "tests/support/ScriptedLineServer.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>

namespace {

// The engine of this build in the window's folder, with that folder as its home (its ~/.netrc).
void prepareEngine(QProcess &engine)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir::currentPath());
    engine.setProcessEnvironment(environment);
    engine.setProgram(QStringLiteral(VORPA_FILTER_PROGRAM));
}

// One pass of the engine ("Connect every" 0), ended with status 0.
bool runOnePass()
{
    QProcess engine;
    prepareEngine(engine);
    engine.setArguments({QStringLiteral("--timeout"), QStringLiteral("10")});
    engine.start();
    return engine.waitForFinished(60000) && engine.exitStatus() == QProcess::NormalExit && engine.exitCode() == 0;
}

} // namespace

class EngineStatusLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lineFollowsTheEngineAndStopFilterEndsIt();
    void lineTellsWhyTheLastPassFailed();
    void lineTellsWhyMatchesWait();
    void startHintFollowsTheInterval_data();
    void startHintFollowsTheInterval();

private:
    std::unique_ptr<InnServer> m_inn;
};

void EngineStatusLineTest::initTestCase()
{
    // "Stop filter" runs the engine of this build, found along PATH.
    const QString directory = QFileInfo(QStringLiteral(VORPA_FILTER_PROGRAM)).absolutePath();
    qputenv("PATH", directory.toLocal8Bit() + ':' + qgetenv("PATH"));
    m_inn = std::make_unique<InnServer>(std::vector<std::string>{"vorpa.test.status", "vorpa.test.waiting"});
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
    prepareEngine(engine);
    engine.start();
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
    // The engine that ended tells how its last pass went.
    QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith("Filter engine: not running; last pass "), 10000);
    QVERIFY2(state->text().endsWith(" passed (0 articles, 0 mailed)"), qPrintable(state->text()));
    QVERIFY(!stop->isEnabled());
    const std::optional<EngineStatus> status = EngineStatus::parse(
        QByteArray::fromStdString(TempDir::readFile(EngineStatus::fileName)));
    QVERIFY(status);
    QCOMPARE(status->pid, pid);
    QVERIFY(status->ended.isValid());
    line->refresh();
    QVERIFY2(state->text().startsWith("Filter engine: not running; last pass "), qPrintable(state->text()));
}

// "Connect every 0" and a mail server that is down: the engine makes its one pass and ends, and
// the line says so, with the step that failed and the match that waits for its mail.
void EngineStatusLineTest::lineTellsWhyTheLastPassFailed()
{
    m_inn->post(makeArticle({{"Newsgroups", "vorpa.test.status"},
                             {"From", "Ann Example <ann@example.test>"},
                             {"Subject", "a match that waits"},
                             {"Message-ID", "<waits@example.test>"}},
                            "body\n"));
    SetupWindow window(settingsEntries("127.0.0.1:" + std::to_string(m_inn->port()), "127.0.0.1:1", "me@example.test",
                                       "TRUE", "Minutes", "0", "0", "FALSE", "TRUE", "FALSE", "FALSE", "FALSE")
                       + crlfLines({"#GROUP", "vorpa.test.status", "match", ""}));
    auto *state = window.find<QLabel>("LEngineState");
    QVERIFY(runOnePass());
    window.find<EngineStatusLine>("EngineStatusLine")->refresh();
    const QRegularExpression expected(QStringLiteral(
        "^Filter engine: not running \\(with \"Connect every\" 0 it makes one pass and ends\\); last pass "
        "\\S+ failed: cannot reach the mail server 127\\.0\\.0\\.1:1 \\(.+\\); 1 match waits$"));
    QVERIFY2(expected.match(state->text()).hasMatch(), qPrintable(state->text()));
}

// A mail server that refuses two mails in a row for its quota: the pass mails no more, and the
// line says how many matches wait and why.
void EngineStatusLineTest::lineTellsWhyMatchesWait()
{
    for (const char *subject : {"a match refused for now", "another match refused for now"})
        m_inn->post(makeArticle(
            {{"Newsgroups", "vorpa.test.waiting"}, {"From", "Ann Example <ann@example.test>"}, {"Subject", subject}},
            "body\n"));
    const std::vector<std::string> refused = upToTheData()
                                             + std::vector<std::string>{
                                                 "S: 550 5.4.5 Daily user sending quota exceeded"};
    ScriptedLineServer mail(mailGreeting + refused + std::vector<std::string>{"X: next"} + mailGreeting + refused
                            + std::vector<std::string>{"X: wait"});
    SetupWindow window(settingsEntries("127.0.0.1:" + std::to_string(m_inn->port()),
                                       "127.0.0.1:" + std::to_string(mail.port()), "me@example.test", "TRUE", "Minutes",
                                       "0", "0", "FALSE", "TRUE", "FALSE", "FALSE", "FALSE")
                       + crlfLines({"#GROUP", "vorpa.test.waiting", "match", ""}));
    auto *state = window.find<QLabel>("LEngineState");
    QVERIFY(runOnePass());
    window.find<EngineStatusLine>("EngineStatusLine")->refresh();
    const QRegularExpression expected(QStringLiteral(
        "^Filter engine: not running \\(with \"Connect every\" 0 it makes one pass and ends\\); last pass \\S+ "
        "passed \\(2 articles, 0 mailed\\); 2 matches wait for their mail: the mail server refuses mail for now: "
        "550 5\\.4\\.5 Daily user sending quota exceeded$"));
    QVERIFY2(expected.match(state->text()).hasMatch(), qPrintable(state->text()));
}

void EngineStatusLineTest::startHintFollowsTheInterval_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("hint"); // how it starts
    QTest::newRow("zero") << "0"
                          << "With \"Connect every\" 0, \"Start filter now!\" makes one pass and the engine ends. To "
                             "keep it filtering, set an interval, or let the package's timer start a pass every 30 "
                             "minutes: systemctl --user enable --now vorpa-filter-pass.timer";
    QTest::newRow("empty") << ""
                           << "With \"Connect every\" 0, ";
    QTest::newRow("two_hours") << "2"
                               << "\"Start filter now!\" starts the engine: it connects every 2 Hours until you log "
                                  "out or press \"Stop filter\".";
    QTest::newRow("not_a_number") << "-3"
                                  << "\"Connect every\" must be a number of 0 or more: the engine will not start "
                                     "with \"-3\".";
}

void EngineStatusLineTest::startHintFollowsTheInterval()
{
    QFETCH(QString, amount);
    QFETCH(QString, hint);
    SetupWindow window;
    window.find<QComboBox>("CTijdsEenheid")->setCurrentText(QStringLiteral("Hours"));
    window.type("Eamount", amount);
    auto *label = window.find<QLabel>("LStartHint");
    QVERIFY2(label->text().startsWith(hint), qPrintable(label->text()));
}

QTEST_MAIN(EngineStatusLineTest)
#include "EngineStatusLineTest.moc"
