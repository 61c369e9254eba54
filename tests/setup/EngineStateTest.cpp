// The filter engine's state as the page "Connection" shows it: the status file read against
// the holder of the engine's lock, on good, missing, torn and stale files, and the line's text.

#include "setup/EngineState.h"
#include "enginefiles/EngineStatus.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <memory>

namespace {

// A fixed "now" keeps the expected texts from depending on the clock. statusOf's times fall at
// 09:30, 10:00, 10:00:10 and 11:00 on this date.
const QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(10, 30));

// Builds a status between passes: running for an hour, a pass that began 30 minutes ago and took
// 10 s, 1234 articles, 3 mailed, and the next pass 30 minutes ahead. "ended" is left unset.
EngineStatus statusOf(qint64 pid)
{
    EngineStatus status;
    status.pid = pid;
    status.runningSince = now.addSecs(-3600);
    status.passStarted = now.addSecs(-1800);
    status.passEnded = now.addSecs(-1790);
    status.articles = 1234;
    status.mailed = 3;
    status.nextPass = now.addSecs(1800);
    return status;
}

// The id of a process that has ended.
qint64 endedProcess()
{
    // Starts "true" and waits up to 10 s for it to finish. When processId() gives no positive id,
    // the fixed fallback is used.
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished(10000);
    return process.processId() > 0 ? process.processId() : 999999;
}

// A lock as an engine that died leaves it: its holder's id, name and host.
void writeLockOf(qint64 pid)
{
    // The lock is written as its holder would have left it: one line each for the id, the name
    // "vorpa-filter" and this machine's host name.
    TempDir::writeFile(EngineStatus::lockFileName,
                       std::to_string(pid) + "\nvorpa-filter\n" + QSysInfo::machineHostName().toStdString() + "\n");
}

} // namespace

class EngineStateTest : public QObject {
    Q_OBJECT
private slots:
    void statusCountsOnlyForTheLockHolder_data();
    void statusCountsOnlyForTheLockHolder();
    void statusFileKeepsEveryField();
    void lineSaysWhatTheEngineDoes_data();
    void lineSaysWhatTheEngineDoes();
};

void EngineStateTest::statusCountsOnlyForTheLockHolder_data()
{
    // "ours" takes a real QLockFile in this process, so the holder is alive.
    QTest::addColumn<QString>("lock"); // none, ours (held by this process), dead
    QTest::addColumn<QString>("file"); // none, whole, torn, other_pid, ended, foreign
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("withStatus");
    QTest::newRow("no_lock_no_status") << "none"
                                       << "none" << false << false;
    QTest::newRow("status_without_lock") << "none"
                                         << "whole" << false << false;
    // No engine runs: the one that ended last tells how its last pass went.
    QTest::newRow("engine_that_ended") << "none"
                                       << "ended" << false << true;
    // A lock whose holder has ended does not count as a running engine.
    QTest::newRow("holder_died") << "dead"
                                 << "whole" << false << false;
    QTest::newRow("running_with_status") << "ours"
                                         << "whole" << true << true;
    QTest::newRow("running_without_status") << "ours"
                                            << "none" << true << false;
    QTest::newRow("torn_status") << "ours"
                                 << "torn" << true << false;
    // The status names a process other than the lock's holder, so it is not shown.
    QTest::newRow("status_of_an_earlier_engine") << "ours"
                                                 << "other_pid" << true << false;
    // A status marked as ended cannot belong to the engine that holds the lock.
    QTest::newRow("status_says_ended") << "ours"
                                       << "ended" << true << false;
    // A file holding only a pid line does not count as a status.
    QTest::newRow("not_a_status_file") << "ours"
                                       << "foreign" << true << false;
}

void EngineStateTest::statusCountsOnlyForTheLockHolder()
{
    QFETCH(QString, lock);
    QFETCH(QString, file);
    QFETCH(bool, running);
    QFETCH(bool, withStatus);
    TempDir dir;
    // The whole, torn and foreign files carry this process's id, so they match the lock that
    // "ours" takes here.
    const qint64 ours = QCoreApplication::applicationPid();
    std::unique_ptr<QLockFile> held;
    if (lock == "ours") {
        // tryLock(0) returns at once instead of waiting. The lock stays held until the unique_ptr
        // is destroyed at the end of the test.
        held = std::make_unique<QLockFile>(QString::fromLatin1(EngineStatus::lockFileName));
        QVERIFY(held->tryLock(0));
    } else if (lock == "dead") {
        writeLockOf(endedProcess());
    }
    // "other_pid" gives the status the id of a process that has ended, so it cannot match the
    // holder.
    EngineStatus status = statusOf(file == "other_pid" ? endedProcess() : ours);
    if (file == "ended")
        status.ended = now;
    const QByteArray bytes = status.toBytes();
    // Dropping the last 5 bytes stands for a file cut off partway through its writing.
    if (file == "torn")
        TempDir::writeFile(EngineStatus::fileName, bytes.left(bytes.size() - 5).toStdString());
    else if (file == "foreign")
        TempDir::writeFile(EngineStatus::fileName, "pid " + std::to_string(ours) + "\n");
    else if (file != "none")
        TempDir::writeFile(EngineStatus::fileName, bytes.toStdString());

    const EngineState state = EngineState::read();
    QCOMPARE(state.running, running);
    QCOMPARE(state.status.has_value(), withStatus);
    // A status that is accepted must be returned whole: written back, it gives the same bytes.
    if (withStatus)
        QCOMPARE(state.status->toBytes(), bytes);
}

void EngineStateTest::statusFileKeepsEveryField()
{
    EngineStatus status = statusOf(4711);
    status.ended = now;
    // A status with every field set, "ended" included, is written and parsed again.
    const std::optional<EngineStatus> read = EngineStatus::parse(status.toBytes());
    QVERIFY(read);
    QCOMPARE(read->pid, 4711);
    QCOMPARE(read->runningSince, status.runningSince);
    QCOMPARE(read->passStarted, status.passStarted);
    QCOMPARE(read->passEnded, status.passEnded);
    QCOMPARE(read->articles, 1234);
    QCOMPARE(read->mailed, 3);
    QCOMPARE(read->nextPass, status.nextPass);
    QCOMPARE(read->ended, status.ended);
    // A key of a later engine is passed over; a value that cannot be read spoils the file.
    QVERIFY(EngineStatus::parse(status.toBytes() + "groups 12\n"));
    QVERIFY(!EngineStatus::parse(status.toBytes() + "articles many\n"));
}

// In German, whose times and numbers are written the same in every version of Qt's locale data.
void EngineStateTest::lineSaysWhatTheEngineDoes_data()
{
    // "running" sets EngineState::running directly; no lock or file is read here.
    QTest::addColumn<bool>("running");
    // none, waiting, in_pass, first_pass, once, yesterday; of a status with the outcome: passed,
    // failed, one_article, refused, one_pass, stopped, settings
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("text");
    QTest::newRow("not_running") << false << "none"
                                 << "Filter engine: not running";
    QTest::newRow("running_without_status") << true << "none"
                                            << "Filter engine: running";
    // The German locale writes 1234 as "1.234". The times come from the offsets in statusOf.
    QTest::newRow("between_passes") << true << "waiting"
                                    << "Filter engine: running since 09:30, last pass 10:00 (1.234 articles, 3 "
                                       "mailed), next at 11:00";
    // The pass started 60 s before 10:30, and with no next pass set the line tells of the pass in
    // progress.
    QTest::newRow("in_a_pass") << true << "in_pass"
                               << "Filter engine: running since 09:30, in a pass since 10:29";
    // The pass started with the engine and none has ended, so there is no "last pass".
    QTest::newRow("first_pass_running") << true << "first_pass"
                                        << "Filter engine: running since 09:30, in a pass since 09:30";
    QTest::newRow("single_pass_done") << true << "once"
                                      << "Filter engine: running since 09:30, last pass 10:00 (1.234 articles, 3 "
                                         "mailed)";
    // The start lies on the day before "now", so it is shown with its date.
    QTest::newRow("started_another_day") << true << "yesterday"
                                         << "Filter engine: running since 12.12.26 09:30, last pass 10:00 (1.234 "
                                            "articles, 3 mailed), next at 11:00";
    // Unlike "between_passes", a known outcome adds its word ("passed") after the time.
    QTest::newRow("passed") << true << "passed"
                            << "Filter engine: running since 09:30, last pass 10:00 passed (1.234 articles, 3 "
                               "mailed), next at 11:00";
    QTest::newRow("failed_with_matches_waiting")
        << true << "failed"
        << "Filter engine: running since 09:30, last pass 10:00 failed: the mail server smtp.example.net:587 refused "
           "the login (535 5.7.8 Authentication failed); 3 matches wait; next at 11:00";
    // With counts of 1, "article" and "match waits" are singular.
    QTest::newRow("ended_with_one_match_waiting") << false << "one_article"
                                                  << "Filter engine: not running; last pass 10:00 passed (1 article, 0 "
                                                     "mailed); 1 match waits";
    QTest::newRow("matches_wait_for_the_mail_server")
        << false << "refused"
        << "Filter engine: not running; last pass 10:00 passed (1.234 articles, 3 mailed); 2 matches wait for their "
           "mail: the mail server refuses mail for now: 550 5.4.5 Daily user sending quota exceeded";
    // With intervalSeconds 0 the line explains why the engine is not running.
    QTest::newRow("ended_after_its_one_pass")
        << false << "one_pass"
        << "Filter engine: not running (with \"Connect every\" 0 it makes one pass and ends); last pass 10:00 passed "
           "(1.234 articles, 3 mailed)";
    QTest::newRow("stopped_in_a_pass") << false << "stopped"
                                       << "Filter engine: not running; last pass 10:00 stopped (1.234 articles, 3 "
                                          "mailed)";
    QTest::newRow("settings_unusable")
        << false << "settings"
        << "Filter engine: not running; last pass 10:00 failed: config.txt: #EMAIL \"\" names no mail address";
}

// The shape names choose which fields of the statusOf base are changed.
void EngineStateTest::lineSaysWhatTheEngineDoes()
{
    QFETCH(bool, running);
    QFETCH(QString, shape);
    QFETCH(QString, text);
    EngineState state;
    state.running = running;
    if (shape != "none") {
        EngineStatus status = statusOf(4711);
        if (shape == "in_pass")
            status.passStarted = now.addSecs(-60);
        // With no next pass, the text has no "next at".
        if (shape == "in_pass" || shape == "first_pass")
            status.nextPass = {};
        if (shape == "first_pass") {
            status.passStarted = status.runningSince;
            status.passEnded = {};
        }
        if (shape == "once")
            status.nextPass = {};
        if (shape == "yesterday")
            status.runningSince = status.runningSince.addDays(-1);
        // Shapes with no outcome of their own keep Unknown, which leaves out the outcome word.
        status.outcome = shape == "failed" || shape == "settings" ? EngineStatus::Outcome::Failed
                         : shape == "passed" || shape == "one_article" || shape == "one_pass" || shape == "refused"
                             ? EngineStatus::Outcome::Passed
                         : shape == "stopped" ? EngineStatus::Outcome::Stopped
                                              : EngineStatus::Outcome::Unknown;
        if (shape == "failed") {
            status.failure = QStringLiteral("the mail server smtp.example.net:587 refused the login");
            status.reply = QStringLiteral("535 5.7.8 Authentication failed");
            status.waiting = 3;
        }
        if (shape == "settings") {
            status.failure = QStringLiteral("config.txt: #EMAIL \"\" names no mail address");
            status.articles = 0;
            status.mailed = 0;
        }
        if (shape == "one_article") {
            status.articles = 1;
            status.mailed = 0;
            status.waiting = 1;
        }
        if (shape == "refused") {
            status.waiting = 2;
            status.waitingReason = QStringLiteral(
                "the mail server refuses mail for now: 550 5.4.5 Daily user sending quota exceeded");
        }
        if (shape == "one_pass")
            status.intervalSeconds = 0;
        // A stopped engine has no next pass and an end time, as an ended engine's file would have.
        if (!running) {
            status.nextPass = {};
            status.ended = now;
        }
        state.status = status;
    }
    // The German locale fixes how times, dates and thousands are written.
    QCOMPARE(state.text(now, QLocale(QLocale::German, QLocale::Germany)), text);
}

// GUILESS_MAIN builds only a QCoreApplication, which is enough because these tests use no widgets.
QTEST_GUILESS_MAIN(EngineStateTest)
#include "EngineStateTest.moc"
