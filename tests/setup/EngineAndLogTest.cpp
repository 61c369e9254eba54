// Starting the filter engine and the log view.

#include "setup/LogFile.h"
#include "setup/LogView.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/SpecialFile.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>

#include <filesystem>
#include <fstream>

namespace {

// Writes bytes at the end of the log, as the engine does.
void appendToLog(const QByteArray &bytes)
{
    // Binary mode keeps "\r", "\r\n" and NUL bytes exactly as given, and append mode keeps what
    // the log already holds. The stream is flushed and closed when it leaves scope, before the
    // view can next read the file.
    std::ofstream log("logfile.txt", std::ios::binary | std::ios::app);
    log.write(bytes.constData(), bytes.size());
}

// The log view's rows once it has had time to look at the log twice.
QStringList rowsAfterTwoLooks(const LogView *view)
{
    // This wait is used where the rows must stay as they are. QTRY would pass at once on unchanged
    // rows, so the test waits out two follow intervals plus a 100 ms margin, whatever point the
    // view's timer has reached.
    QTest::qWait(2 * LogView::followIntervalMs + 100);
    return view->rows();
}

// A stand-in for the engine: it writes down where it ran, how many arguments it had and the
// config.txt it found, and puts that in place at once so that a reader never sees half of it.
const std::string engineScript = "#!/bin/sh\n"
                                 "{ pwd; echo \"$#\"; cat config.txt; } > ran.tmp && mv ran.tmp ran.txt\n";

// Installs the script under the given relative name and makes it executable, so the window can
// start it.
void installEngine(const std::filesystem::path &file)
{
    // A bare name such as "VORPA.EXE" has no parent and goes straight into the current folder.
    // "bin/VORPA.EXE" needs "bin" created first.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    TempDir::writeFile(file, engineScript);
    // owner_all replaces the file's permissions with read, write and execute for the owner;
    // without execute the script could not be started.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// ran.txt appears only through the script's final mv, so its presence means the whole report is
// there.
bool engineRan()
{
    return std::filesystem::exists("ran.txt");
}

} // namespace

// QTest::addColumn and QFETCH need SpecialFile registered as a metatype to use it as a column
// type.
Q_DECLARE_METATYPE(SpecialFile)

class EngineAndLogTest : public QObject {
    Q_OBJECT
private slots:
    void startFilterSavesStartsTheEngineAndCloses_data();
    void startFilterSavesStartsTheEngineAndCloses();
    void startFilterClosesWithoutAnEngine();
    void startFilterAfterAFailedSaveStartsNothing();
    void logViewTogglesAndReloads();
    void missingLogShowsTheErrorAndStaysHidden();
    void logThatIsNoFileIsRefused_data();
    void logThatIsNoFileIsRefused();
    void emptyLogOpensEmpty();
    void logAboveCapacityIsRefused();
    void logTextKeepsItsLinesAndCharacters();
    void logRowsFollowItsLines_data();
    void logRowsFollowItsLines();
    void selectedRowsAreCopied();
    void logFollowsTheFileAsTheEngineWrites_data();
    void logFollowsTheFileAsTheEngineWrites();
    void logOpensAtItsEndAndKeepsTheUsersPlace();
};

// Each row gives the relative path where the engine script is put and whether its folder is put in
// front of PATH. The rows without PATH put it in the working folder under two spellings of its
// name.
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
    // PATH is saved before it is changed. The scope guard puts it back even when a QVERIFY returns
    // early, so later rows do not inherit "bin".
    const QByteArray path = qgetenv("PATH");
    if (onPath)
        qputenv("PATH", QDir::current().absoluteFilePath("bin").toLocal8Bit() + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    window.type("ENewsServer", "news.example");
    window.click("BTStartFilter");
    // The form is already hidden here, but the script runs on its own. Its report is polled for up
    // to 10 s.
    QVERIFY(!window.form().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(engineRan(), 10000);

    const std::string config = SetupWindow::configText();
    // 22 bytes are "#NNTP\r\n" (7), "news.example\r\n" (14) and the "\r" (1) that starts the next
    // line, so the typed server is the first saved value.
    QCOMPARE(config.substr(0, 22), "#NNTP\r\nnews.example\r\n\r");
    const std::string directory = QDir::current().canonicalPath().toStdString();
    // The report holds the script's working folder, its argument count "0", and config.txt as it
    // found it. Equality shows the engine started in the window's folder, with no arguments, after
    // the save was complete.
    QCOMPARE(TempDir::readFile("ran.txt"), directory + "\n0\n" + config);
    QVERIFY(window.errors.takeTexts().isEmpty());
}

// No engine file is installed: the click still saves and closes the form, and it reports no error.
void EngineAndLogTest::startFilterClosesWithoutAnEngine()
{
    SetupWindow window(defaultEntries());
    window.type("EEmailadres", "me@example");
    window.click("BTStartFilter");
    QVERIFY(!window.form().isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
    // The whole saved file is compared, including the typed mail address.
    QCOMPARE(SetupWindow::configText(), settingsEntries("", "", "me@example", "TRUE", "Hours", "0", "0", "TRUE",
                                                        "FALSE", "FALSE", "FALSE", "FALSE"));
}

void EngineAndLogTest::startFilterAfterAFailedSaveStartsNothing()
{
    SetupWindow window(defaultEntries());
    installEngine("VORPA.EXE");
    // config.txt is removed first because create_directory does not replace an existing file. The
    // directory in its place makes the save fail.
    std::filesystem::remove("config.txt");
    std::filesystem::create_directory("config.txt");
    window.click("BTStartFilter");
    QCOMPARE(window.errors.takeTexts(), QStringList{"File access denied."});
    // After a failed save the form stays open and no engine is started.
    QVERIFY(window.form().isVisible());
    // An engine that had been started would have written its report by now.
    QTest::qWait(500);
    QVERIFY(!engineRan());
}

void EngineAndLogTest::logViewTogglesAndReloads()
{
    SetupWindow window(defaultEntries());
    auto *log = window.find<LogView>("MLog");
    auto *button = window.find<QPushButton>("BtLog");
    // The window reads the log when BtLog is clicked. A file written before the click is what the
    // view shows.
    TempDir::writeFile("logfile.txt", crlfLines({"first run"}));
    window.click("BtLog");
    QVERIFY(log->isVisible());
    QCOMPARE(log->rows(), QStringList{"first run"});
    QCOMPARE(button->text(), "Close Log");

    // Text typed into the view does not show up in its rows. After the reload the rows hold only
    // the file's lines.
    QTest::keyClicks(log, "typed");
    // The file is changed while the view is open; the click below closes the view rather than
    // reloading it.
    TempDir::writeFile("logfile.txt", crlfLines({"first run", "second run"}));
    window.click("BtLog");
    QVERIFY(!log->isVisible());
    QCOMPARE(button->text(), "View Log");
    // Once the log is closed, BTOk4 can be seen again.
    QVERIFY(window.find<QPushButton>("BTOk4")->isVisible());

    // Opening again reads the file anew and picks up the line written while the view was open.
    window.click("BtLog");
    QCOMPARE(log->rows(), QStringList({"first run", "second run"}));
    QVERIFY(log->isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void EngineAndLogTest::missingLogShowsTheErrorAndStaysHidden()
{
    SetupWindow window(defaultEntries());
    auto *log = window.find<LogView>("MLog");
    window.click("BtLog");
    // A missing log is reported, and the view stays closed with the button text unchanged.
    QCOMPARE(window.errors.takeTexts(), QStringList{"Cannot open file logfile.txt."});
    QVERIFY(log->isHidden());
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "View Log");

    // The failed attempt leaves nothing behind: once the file exists, the next click opens it.
    TempDir::writeFile("logfile.txt", "now there\r\n");
    window.click("BtLog");
    QVERIFY(log->isVisible());
    QCOMPARE(log->rows(), QStringList{"now there"});
}

void EngineAndLogTest::logThatIsNoFileIsRefused_data()
{
    QTest::addColumn<SpecialFile>("kind");
    // Opening a FIFO to read waits for a writer: the window must not.
    QTest::newRow("fifo") << SpecialFile::Fifo;
    QTest::newRow("directory") << SpecialFile::Directory;
    QTest::newRow("socket") << SpecialFile::Socket;
}

// A FIFO, a directory or a socket at the log's name gets the same message as a missing file, and
// the view stays closed.
void EngineAndLogTest::logThatIsNoFileIsRefused()
{
    QFETCH(SpecialFile, kind);
    SetupWindow window(defaultEntries());
    makeSpecialFile("logfile.txt", kind);
    window.click("BtLog");
    QCOMPARE(window.errors.takeTexts(), QStringList{"Cannot open file logfile.txt."});
    QVERIFY(window.find<LogView>("MLog")->isHidden());
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "View Log");
}

void EngineAndLogTest::emptyLogOpensEmpty()
{
    SetupWindow window(defaultEntries());
    // An empty file opens the view with no rows at all, not one empty row.
    TempDir::writeFile("logfile.txt", "");
    window.click("BtLog");
    QVERIFY(window.find<LogView>("MLog")->isVisible());
    QCOMPARE(window.find<LogView>("MLog")->rows(), QStringList());
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "Close Log");
}

void EngineAndLogTest::logAboveCapacityIsRefused()
{
    SetupWindow window(defaultEntries());
    auto *log = window.find<LogView>("MLog");
    // The view is opened and closed once on a small log so that it holds rows before the refused
    // read.
    TempDir::writeFile("logfile.txt", "old\r\n");
    window.click("BtLog");
    window.click("BtLog");

    // One byte over LogFile::capacityBytes is enough to be refused.
    TempDir::writeFile("logfile.txt", std::string(size_t(LogFile::capacityBytes) + 1, 'x'));
    window.click("BtLog");
    QCOMPARE(window.errors.takeTexts(), QStringList{"Text exceeds memo capacity."});
    QVERIFY(log->isHidden());
    // The refused read also clears the rows left from the earlier "old" log.
    QCOMPARE(log->rows(), QStringList());
    QCOMPARE(window.find<QPushButton>("BtLog")->text(), "View Log");
}

void EngineAndLogTest::logTextKeepsItsLinesAndCharacters()
{
    TempDir dir;
    // The four line ends cover CRLF, lone LF, lone CR and no ending. The first three become "\n",
    // and the last line gets no "\n" added. The bytes \xe9 and \x80 on their own are read as é and
    // €.
    TempDir::writeFile("logfile.txt", "caf\xe9 \x80\r\nunix\nold mac\rlast");
    QCOMPARE(LogFile::readText(), QString::fromUtf8("café €\nunix\nold mac\nlast"));
    // Exactly capacityBytes bytes is accepted. Each "\n" stays one character, so the text's size
    // equals capacityBytes.
    TempDir::writeFile("logfile.txt", std::string(size_t(LogFile::capacityBytes), '\n'));
    QCOMPARE(LogFile::readText().size(), LogFile::capacityBytes);
}

void EngineAndLogTest::logRowsFollowItsLines_data()
{
    // Rows are cut at LogLines::maxRowLength characters; "full" is one row of exactly that length.
    const qsizetype most = LogLines::maxRowLength;
    const QString full(most, QLatin1Char('x'));
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("every_line_end") << QByteArray("a\r\nb\rc\nd") << QStringList({"a", "b", "c", "d"});
    // A line end at the very end of the log does not open an empty last row.
    QTest::newRow("final_line_end_starts_no_row") << QByteArray("a\r\n") << QStringList({"a"});
    // A leading "\r\n" and a "\n" give two empty rows before "x".
    QTest::newRow("empty_lines") << QByteArray("\r\n\nx\r\n") << QStringList({"", "", "x"});
    QTest::newRow("longest_row") << QByteArray(most, 'x') << QStringList({full});
    // The 2 * most + 1 x's split into two full rows and a row holding the single "x" left over.
    QTest::newRow("line_over_several_rows")
        << QByteArray("a\r\n") + QByteArray(2 * most + 1, 'x') + "\r\nb" << QStringList({"a", full, full, "x", "b"});
    // most + 2 NUL bytes give a full row of NULs and a row of two. The NULs are kept as
    // characters, count toward the row length and end nothing.
    QTest::newRow("nul_bytes") << QByteArray(most + 2, '\0')
                               << QStringList({QString(most, QChar(0)), QString(2, QChar(0))});
}

void EngineAndLogTest::logRowsFollowItsLines()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, rows);
    SetupWindow window(defaultEntries());
    // QByteArray::toStdString copies by size, so the NUL bytes reach the file.
    TempDir::writeFile("logfile.txt", log.toStdString());
    window.click("BtLog");
    auto *view = window.find<LogView>("MLog");
    QCOMPARE(view->rows(), rows);

    // Every row can be scrolled into sight to its end, however short the first one is.
    int widest = 0;
    for (const QString &row : rows)
        widest = std::max(widest, view->fontMetrics().horizontalAdvance(row));
    // The scroll range plus the visible width must reach the widest row's pixel width, or its end
    // could never be shown.
    QVERIFY(view->horizontalScrollBar()->maximum() + view->viewport()->width() >= widest);
}

void EngineAndLogTest::selectedRowsAreCopied()
{
    SetupWindow window(defaultEntries());
    TempDir::writeFile("logfile.txt", crlfLines({"one", "two", "three", "four"}));
    window.click("BtLog");
    auto *view = window.find<LogView>("MLog");
    // A row is clicked at the centre of its on-screen rectangle, with the given modifiers.
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    };
    // A plain click selects row 3 ("four"), then Ctrl+click adds row 1 ("two").
    clickRow(3, {});
    clickRow(1, Qt::ControlModifier);
    QTest::keySequence(view, QKeySequence::Copy);
    // The copy lists rows in row order, not in click order, and ends each with "\n".
    QCOMPARE(QApplication::clipboard()->text(), "two\nfour\n");

    QTest::keySequence(view, QKeySequence::SelectAll);
    QTest::keySequence(view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), "one\ntwo\nthree\nfour\n");
}

void EngineAndLogTest::logFollowsTheFileAsTheEngineWrites_data()
{
    // The log as the view opens it, then what is written after, piece by piece, and the rows
    // shown after each piece. A piece that begins with "=" replaces the log by the rest, as an
    // engine that begins its log anew.
    const QString full(LogLines::maxRowLength, QLatin1Char('x'));
    // "pieces" and "rows" have the same length: rows[i] is what must be shown after pieces[i] is
    // written.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::newRow("lines_added") << QByteArray("a\r\n") << QList<QByteArray>{"b\r\n", "c\r\nd\r\n"}
                                 << QList<QStringList>{{"a", "b"}, {"a", "b", "c", "d"}};
    // A line without its end is not shown until the end arrives: "pa" and "rt" leave the rows as
    // they were.
    QTest::newRow("line_written_in_pieces_shows_whole") << QByteArray("a\r\n") << QList<QByteArray>{"pa", "rt", "s\r\n"}
                                                        << QList<QStringList>{{"a"}, {"a"}, {"a", "parts"}};
    // A "\r" at the end of the opening log and the "\n" at the start of the next write make one
    // line end, not an empty row.
    QTest::newRow("cr_lf_split_between_writes")
        << QByteArray("a\r\nb\r") << QList<QByteArray>{"\nc\r\n"} << QList<QStringList>{{"a", "b", "c"}};
    // After "b\r" the "\r" could still start "\r\n", so "b" is held. "\nc\r" shows "b" and holds
    // "c". In "d\n" the held "\r" is followed by "d", so it ends "c", and "\n" then ends "d".
    QTest::newRow("cr_held_until_what_follows") << QByteArray("a\r\n") << QList<QByteArray>{"b\r", "\nc\r", "d\n"}
                                                << QList<QStringList>{{"a"}, {"a", "b"}, {"a", "b", "c", "d"}};
    // The unended "b" at opening is continued by "c" into the single row "bc".
    QTest::newRow("unended_line_at_opening_goes_on")
        << QByteArray("a\r\nb") << QList<QByteArray>{"c\r\n"} << QList<QStringList>{{"a", "bc"}};
    // One more than the row length gives a full row and a row holding one "x".
    QTest::newRow("long_line_over_several_rows")
        << QByteArray() << QList<QByteArray>{QByteArray(LogLines::maxRowLength + 1, 'x') + "\r\nb\r\n"}
        << QList<QStringList>{{full, "x", "b"}};
    // Rewriting the log from the start drops the old rows instead of adding to them.
    QTest::newRow("log_begun_anew") << QByteArray("old one\r\nold two\r\n") << QList<QByteArray>{"=new\r\n", "next\r\n"}
                                    << QList<QStringList>{{"new"}, {"new", "next"}};
}

void EngineAndLogTest::logFollowsTheFileAsTheEngineWrites()
{
    QFETCH(QByteArray, log);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QStringList>, rows);
    SetupWindow window(defaultEntries());
    TempDir::writeFile("logfile.txt", log.toStdString());
    window.click("BtLog");
    auto *view = window.find<LogView>("MLog");
    // These are the rows after opening; each step compares against the rows expected before it.
    QStringList shown = view->rows();
    for (qsizetype piece = 0; piece < pieces.size(); ++piece) {
        // A piece starting with "=" rewrites the whole file without the "=". Other pieces are
        // appended.
        if (pieces[piece].startsWith('='))
            TempDir::writeFile("logfile.txt", pieces[piece].mid(1).toStdString());
        else
            appendToLog(pieces[piece]);
        // Rows that should not change are looked at after the view had its chance to change them.
        if (rows[piece] == shown)
            QCOMPARE(rowsAfterTwoLooks(view), rows[piece]);
        else
            QTRY_COMPARE(view->rows(), rows[piece]);
        // The expected rows are carried forward, so each step's "unchanged" test is against the
        // rows the step before should have shown.
        shown = rows[piece];
    }

    // Closed, the view no longer follows; opened again, it shows the log as it stands.
    window.click("BtLog");
    // This is written while the view is closed. It must not appear after two follow intervals, but
    // it must appear on reopening.
    appendToLog("later\r\n");
    QCOMPARE(rowsAfterTwoLooks(view), rows.back());
    window.click("BtLog");
    QCOMPARE(view->rows(), rows.back() + QStringList{"later"});
}

void EngineAndLogTest::logOpensAtItsEndAndKeepsTheUsersPlace()
{
    QByteArray lines;
    for (int line = 0; line < 300; ++line)
        lines += "line " + QByteArray::number(line) + "\r\n";
    SetupWindow window(defaultEntries());
    TempDir::writeFile("logfile.txt", lines.toStdString());
    window.click("BtLog");
    auto *view = window.find<LogView>("MLog");
    QScrollBar *bar = view->verticalScrollBar();
    // With nothing to scroll, value and maximum would both be 0 and the end check below would
    // prove nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The last row counts as shown only when its whole rectangle lies inside the viewport.
    const auto lastRowShown = [view] {
        return view->viewport()->rect().contains(
            view->visualRect(view->model()->index(view->model()->rowCount() - 1, 0)));
    };
    QVERIFY(lastRowShown());

    // At the end, the view stays at the end as lines are added.
    appendToLog("added 1\r\nadded 2\r\n");
    // Rows change only when the view next looks at the file, so this is polled.
    QTRY_COMPARE(view->rows().back(), "added 2");
    QTRY_VERIFY(lastRowShown());
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up by the user, the view keeps its place.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    appendToLog("added 3\r\n");
    QTRY_COMPARE(view->rows().back(), "added 3");
    // 303 rows are the 300 lines plus the three added. Waiting two looks lets any late scroll
    // happen before the position is checked.
    QCOMPARE(rowsAfterTwoLooks(view).size(), 303);
    QCOMPARE(bar->value(), 0);
    // The row at the viewport's top-left pixel is still row 0.
    QCOMPARE(view->indexAt(QPoint(1, 1)).row(), 0);
}

// QTEST_MAIN builds a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(EngineAndLogTest)
#include "EngineAndLogTest.moc"
