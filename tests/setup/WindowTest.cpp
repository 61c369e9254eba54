// The setup window as a whole: its pages and controls, loading and saving config.txt, closing.

#include "setup/NumberField.h"
#include "setup/SettingsCheckDialog.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/SpecialFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// A configuration as the window writes it, with texts in Windows-1252.
const std::string sampleConfig = settingsEntries(" news.caf\xe9.example ", "smtp.example", "me@example", "FALSE",
                                                 "Fortnights", "abc", "-1,5", "FALSE", "TRUE", "FALSE", "TRUE", "TRUE")
                                 + crlfLines({"#FILTER", "Linux", "\x80uro", "", "#GROUP", "comp.b", "t1", "t2", "",
                                              "#GROUP", "comp.a", ""});

// The same after a load and a save: the groups come back newest first.
const std::string sampleConfigSaved = settingsEntries(" news.caf\xe9.example ", "smtp.example", "me@example", "FALSE",
                                                      "Fortnights", "abc", "-1,5", "FALSE", "TRUE", "FALSE", "TRUE",
                                                      "TRUE")
                                      + crlfLines({"#FILTER", "Linux", "\x80uro", "", "#GROUP", "comp.a", "", "#GROUP",
                                                   "comp.b", "t1", "t2", ""});

// The built-in settings with one value replaced.
std::string entriesWith(const std::string &key, const std::string &value)
{
    // Finds the line holding only the key and replaces the whole next line, up to its CR LF, with
    // the value. For key "#NNTP" and entries "#NNTP\r\nold\r\n…", start points at the "o"
    // (position of '#' plus 5 plus 2), and the three characters "old" give way to value. An empty
    // old line is a replacement of length zero. The key must be present and followed by CR LF.
    std::string entries = defaultEntries();
    const size_t start = entries.find(key + "\r\n") + key.size() + 2;
    return entries.replace(start, entries.find("\r\n", start) - start, value);
}

// The text a field holds, whatever kind of field it is.
QString fieldText(QWidget *field)
{
    // A combo box is read through its editor and a line edit directly. Any other widget, such as a
    // number field, is read through the first QLineEdit among its children. The widget must hold a
    // QLineEdit in one of these ways.
    if (auto *combo = qobject_cast<QComboBox *>(field))
        field = combo->lineEdit();
    else if (!qobject_cast<QLineEdit *>(field))
        field = field->findChild<QLineEdit *>();
    return qobject_cast<QLineEdit *>(field)->text();
}

// Only group boxes, buttons and labels are expected here; any widget that is neither of the first
// two is treated as a label.
QString controlText(QWidget *widget)
{
    if (auto *frame = qobject_cast<QGroupBox *>(widget))
        return frame->title();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return qobject_cast<QLabel *>(widget)->text();
}

// The controls shown under root (on each page of a notebook) that have less room than their
// text needs: a wrapped text its height for its width, a label or a button the size it asks for,
// a field the height of a line.
QStringList clippedControls(QWidget *root)
{
    // With a notebook, each page is made current and events are processed so its controls are
    // shown and laid out before they are measured. Any other root gets a single pass over what it
    // shows.
    auto *notebook = qobject_cast<QTabWidget *>(root);
    QStringList clipped;
    for (int page = 0; page < (notebook ? notebook->count() : 1); ++page) {
        if (notebook) {
            notebook->setCurrentIndex(page);
            QCoreApplication::processEvents();
        }
        // findChildren searches the whole tree, so every pass meets the controls of all pages; the
        // visibility test keeps only those on the current page.
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            const QSize size = widget->size();
            const auto *label = qobject_cast<QLabel *>(widget);
            // The field inside a number field or a drop-down is sized by it, without a frame.
            const bool field = (qobject_cast<QLineEdit *>(widget)
                                && !qobject_cast<QAbstractSpinBox *>(widget->parentWidget())
                                && !qobject_cast<QComboBox *>(widget->parentWidget()))
                               || qobject_cast<QComboBox *>(widget);
            // Widgets of other kinds, such as lists and group boxes, never count as clipped.
            bool whole = true;
            // A wrapped label takes its width from the layout, so only its height is judged. For
            // example, a label 300 wide and 40 high whose text needs 60 at that width is listed as
            // clipped.
            if (label && label->wordWrap())
                whole = size.height() >= label->heightForWidth(size.width());
            else if (label || qobject_cast<QAbstractButton *>(widget))
                whole = size.width() >= widget->sizeHint().width() && size.height() >= widget->sizeHint().height();
            else if (field)
                whole = size.height() >= widget->sizeHint().height();
            // Each entry reads "name WxH", so a failing comparison shows which control is clipped
            // and the size it got.
            if (!whole)
                clipped += QStringLiteral("%1 %2x%3").arg(widget->objectName()).arg(size.width()).arg(size.height());
        }
    }
    return clipped;
}

} // namespace

// Lets the optional file kind serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(std::optional<SpecialFile>)

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs these slots in the order declared, and gives each test the rows of the slot
    // whose name adds _data.
    void startsWithDefaultsWhenConfigCannotBeRead_data();
    void startsWithDefaultsWhenConfigCannotBeRead();
    void showsEveryControlWithItsText_data();
    void showsEveryControlWithItsText();
    void loadsEverySettingAndSavesItBack();
    void loadsAFileWithLfLineEnds();
    void fullHeaderSwitchesThePartsOffKeepingTheirTicks();
    void optionsOfVorpaIniComeFromItAndGoBackKeepingTheRest_data();
    void optionsOfVorpaIniComeFromItAndGoBackKeepingTheRest();
    void closeSavesEveryPageFromAnyPage_data();
    void closeSavesEveryPageFromAnyPage();
    void cancelAndCloseBoxLeaveTheFileAlone_data();
    void cancelAndCloseBoxLeaveTheFileAlone();
    void failedSaveKeepsWindowAndEdits();
    void textTheFileCannotCarryIsRefusedOnSave();
    void valuesTooLongForTheirFieldAreKeptWhole_data();
    void valuesTooLongForTheirFieldAreKeptWhole();
    void aKeptValueGivesWayToTheUsersEdit();
    void charactersOutsideWindows1252AreNotTyped();
    // Pairing is by name, so this data slot feeds fieldsShowALongNewsgroupNameWhole even though
    // two other slots stand between them.
    void fieldsShowALongNewsgroupNameWhole_data();
    void controlCharactersInAValueAreSavedAsTheyWere_data();
    void controlCharactersInAValueAreSavedAsTheyWere();
    void fieldsShowALongNewsgroupNameWhole();
    void opensAtItsSizeAndTheListsGrowWithIt();
    void largeFontClipsNothing();
    void darkPaletteShowsEveryValue();
    void numberFieldsShowTheirValueBesideWideButtons();
};

void WindowTest::startsWithDefaultsWhenConfigCannotBeRead_data()
{
    QTest::addColumn<std::optional<SpecialFile>>("inItsPlace");
    QTest::addColumn<QString>("message");
    // With no row object, config.txt is simply absent. The other rows put a directory, FIFO or
    // socket under that name, and each expects the access message rather than "not found".
    QTest::newRow("missing") << std::optional<SpecialFile>() << "File not found.";
    QTest::newRow("directory_in_its_place") << std::optional(SpecialFile::Directory) << "File access denied.";
    // Opening a FIFO to read waits for a writer: the window must not.
    QTest::newRow("fifo_in_its_place") << std::optional(SpecialFile::Fifo) << "File access denied.";
    QTest::newRow("socket_in_its_place") << std::optional(SpecialFile::Socket) << "File access denied.";
}

void WindowTest::startsWithDefaultsWhenConfigCannotBeRead()
{
    QFETCH(std::optional<SpecialFile>, inItsPlace);
    QFETCH(QString, message);
    TempDir dir;
    if (inItsPlace)
        makeSpecialFile("config.txt", *inItsPlace);
    // Created before the form, because the error box for the unreadable file appears while TForm1
    // is being constructed.
    ErrorBoxes errors;
    TForm1 form;
    QCOMPARE(errors.boxes().size(), 1);
    const ErrorBoxes::Box box = errors.boxes().front();
    QCOMPARE(box.caption, "vorpa_setup");
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The box came up before the setup window was shown, so the user sees the failure first.
    QVERIFY(!box.setupWindowShown);

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), "VORPA news filter setup");
    // The window opens at 612 by 462 even when nothing was loaded.
    QCOMPARE(form.size(), QSize(612, 462));
    auto *notebook = control<QTabWidget>(form, "MyNotebook");
    QCOMPARE(notebook->currentIndex(), 0);
    const QStringList pages = {"Connection", "Newsgroups", "filters", "Options", "Info"};
    for (int page = 0; page < pages.size(); ++page)
        QCOMPARE(notebook->tabText(page), pages[page]);

    QCOMPARE(control<QComboBox>(form, "CTijdsEenheid")->currentText(), "Hours");
    const QStringList units = {"Minutes", "Hours", "Days", "Weeks"};
    for (int unit = 0; unit < units.size(); ++unit)
        QCOMPARE(control<QComboBox>(form, "CTijdsEenheid")->itemText(unit), units[unit]);
    // With nothing loaded, both number fields show 0.
    QCOMPARE(control<QAbstractSpinBox>(form, "Eamount")->text(), "0");
    QCOMPARE(control<QAbstractSpinBox>(form, "EHeadnum")->text(), "0");
    QVERIFY(control<QCheckBox>(form, "RConnectStartup")->isChecked());
    QVERIFY(control<QCheckBox>(form, "RFullHeader")->isChecked());
    QVERIFY(!control<QCheckBox>(form, "RCaseSensitive")->isChecked());
    for (const char *part : {"RSubject", "RSender", "ROrganization"}) {
        QVERIFY(!control<QCheckBox>(form, part)->isChecked());
        QVERIFY(!control<QCheckBox>(form, part)->isEnabled());
    }
    for (const char *list : {"LCurrentGroups", "LGfilters", "LSfilters"})
        QCOMPARE(control<QListWidget>(form, list)->count(), 0);
    for (const char *button : {"BTDeleteGroup", "BtDelGfilter", "BtAddSfilter", "BtDelSfilter"})
        QVERIFY(!control<QPushButton>(form, button)->isEnabled());
    QVERIFY(control<QWidget>(form, "MLog")->isHidden());

    // Close writes every key, and neither a filter block nor a group block.
    std::filesystem::remove("config.txt");
    QTest::mouseClick(control<QPushButton>(form, "BTOk1"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QCOMPARE(TempDir::readFile("config.txt"), defaultEntries());
    // Still one box: the save on close added no error of its own.
    QCOMPARE(errors.boxes().size(), 1);
}

void WindowTest::showsEveryControlWithItsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const char *const rows[][2] = {
        {"GroupBox1", "Servers"},
        {"Label1", "News Server"},
        {"Label2", "SMTP (mail) server"},
        {"Label3", "Your E-mail adress"},
        {"GroupBox2", "Connection"},
        {"RConnectStartup", " Connect at startup"},
        {"Label4", "Connect every "},
        {"BTStartFilter", "Start filter now!"},
        {"Label5", "Newsgroups to check:"},
        {"Label8", "New newsgroup"},
        {"BTAddNewsgroup", "Add group"},
        {"BTDeleteGroup", "Delete group"},
        {"GroupBox3", "General filters"},
        {"BtAddGfilter", "add"},
        {"BtDelGfilter", "remove"},
        {"BtTermHelp", "?"},
        {"GroupBox4", "Newsgroup specific filters"},
        {"BtAddSfilter", "add"},
        {"BtDelSfilter", "remove"},
        {"GroupBox6", "Scan options"},
        {"Label6", "Scan last "},
        {"Label7", "headers"},
        {"RCaseSensitive", " Case sensitive"},
        {"RFullHeader", " Full header"},
        {"RSubject", " Subject"},
        {"RSender", " Sender"},
        {"ROrganization", " Organization"},
        {"GroupBoxMail", "Mail options"},
        {"RMailEach", " Mail each match"},
        {"LEachLimit", "Digests after "},
        {"LEachLimitRest", "mails a pass"},
        {"RMailDigest", " One digest per group and pass"},
        {"RFollowReplies", " Also mail replies to mailed articles"},
        {"GroupBox5", "Log options"},
        {"BtLog", "View Log"},
        {"Label9", "VORPA NEWS FILTER "},
        {"Label15", "v 1.1  (june 1996)"},
        {"Label16", "Filters articleheaders from selected newsgroups and sends"},
        {"Label17", "articles that match to your mailbox"},
        {"Label26", "Please send any comments and  bug-reports to:"},
        {"BTOk1", "Close"},
        {"BTOk2", "Close"},
        {"BTOk3", "Close"},
        {"BTOk4", "Close"},
        {"BTOk6", "Close"},
        {"BTCancel1", "Cancel"},
        {"BTCancel2", "Cancel"},
        {"BTCancel3", "Cancel"},
        {"BTCancel4", "Cancel"},
        {"BTCancel6", "Cancel"},
    };
    // Each row is named after the control's object name, so a failing row points straight at the
    // control.
    for (const auto &row : rows)
        QTest::newRow(row[0]) << row[0] << row[1];
}

void WindowTest::showsEveryControlWithItsText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    SetupWindow window(defaultEntries());
    // The Latin-1 buffer lives until the end of the full expression, which is long enough for find
    // to use it.
    QCOMPARE(controlText(window.find<QWidget>(name.toLatin1().constData())), text);
}

void WindowTest::loadsEverySettingAndSavesItBack()
{
    SetupWindow window(sampleConfig);
    // takeTexts also empties the list, so the check after the save sees only errors raised by the
    // save.
    QVERIFY(window.errors.takeTexts().isEmpty());

    // Leading and trailing spaces survive, and the Windows-1252 byte of the file is shown as the é
    // of the Unicode text.
    QCOMPARE(window.find<QLineEdit>("ENewsServer")->text(), QString::fromUtf8(" news.café.example "));
    QCOMPARE(window.find<QLineEdit>("ESMTPserver")->text(), "smtp.example");
    QCOMPARE(window.find<QLineEdit>("EEmailadres")->text(), "me@example");
    QVERIFY(!window.find<QCheckBox>("RConnectStartup")->isChecked());
    // The unit box is editable, so a unit outside its four items is shown as it stands.
    QCOMPARE(window.find<QComboBox>("CTijdsEenheid")->currentText(), "Fortnights");
    // A number field keeps text that is not a number, such as "abc" and "-1,5", rather than
    // replacing it with 0.
    QCOMPARE(window.find<QAbstractSpinBox>("Eamount")->text(), "abc");
    QCOMPARE(window.find<QAbstractSpinBox>("EHeadnum")->text(), "-1,5");
    // "#FULLHEAD" FALSE switched the parts on before their own ticks were read.
    QVERIFY(!window.find<QCheckBox>("RFullHeader")->isChecked());
    for (const char *part : {"RSubject", "RSender", "ROrganization"})
        QVERIFY(window.find<QCheckBox>(part)->isEnabled());
    QVERIFY(window.find<QCheckBox>("RSubject")->isChecked());
    QVERIFY(!window.find<QCheckBox>("RSender")->isChecked());
    QVERIFY(window.find<QCheckBox>("ROrganization")->isChecked());
    QVERIFY(window.find<QCheckBox>("RCaseSensitive")->isChecked());

    QCOMPARE(itemTexts(window.find<QListWidget>("LGfilters")), QStringList({"Linux", QString::fromUtf8("€uro")}));
    // The file lists comp.b before comp.a, yet the list shows comp.a first; the saved file puts
    // comp.a first as well.
    QCOMPARE(itemTexts(window.find<QListWidget>("LCurrentGroups")), QStringList({"comp.a", "comp.b"}));
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "comp.a");
    QCOMPARE(window.find<QComboBox>("CCurrentGroup")->currentText(), "comp.a");
    QCOMPARE(window.find<QComboBox>("CCurrentGroup")->count(), 2);
    // The current group comp.a has no terms of its own, so the specific filter list is empty and
    // its remove button is disabled.
    QCOMPARE(window.find<QListWidget>("LSfilters")->count(), 0);
    QVERIFY(window.find<QPushButton>("BTDeleteGroup")->isEnabled());
    QVERIFY(window.find<QPushButton>("BtDelGfilter")->isEnabled());
    QVERIFY(window.find<QPushButton>("BtAddSfilter")->isEnabled());
    QVERIFY(!window.find<QPushButton>("BtDelSfilter")->isEnabled());

    // Closing from the Connection page saves everything, including what was loaded from the other
    // pages.
    window.click("BTOk1");
    QVERIFY(!window.form().isVisible());
    QCOMPARE(SetupWindow::configText(), sampleConfigSaved);
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void WindowTest::loadsAFileWithLfLineEnds()
{
    // The same configuration as a Unix tool writes it: no CR anywhere.
    std::string lfConfig = sampleConfig;
    // Erasing the CR leaves the LF at the same index, so the next search from there finds the
    // following pair. For example, "a\r\nb\r\n" becomes "a\nb\n".
    for (size_t crlf = lfConfig.find("\r\n"); crlf != std::string::npos; crlf = lfConfig.find("\r\n", crlf))
        lfConfig.erase(crlf, 1);
    SetupWindow window(lfConfig);
    QVERIFY(window.errors.takeTexts().isEmpty());
    QCOMPARE(window.find<QLineEdit>("ESMTPserver")->text(), "smtp.example");
    QCOMPARE(itemTexts(window.find<QListWidget>("LGfilters")), QStringList({"Linux", QString::fromUtf8("€uro")}));
    QCOMPARE(itemTexts(window.find<QListWidget>("LCurrentGroups")), QStringList({"comp.a", "comp.b"}));

    // Close writes every setting, term and group back, with the file's own CR LF line ends.
    window.click("BTOk1");
    QVERIFY(!window.form().isVisible());
    // Compared with the CR LF form, so line ends are normalised on save whatever the file used.
    QCOMPARE(SetupWindow::configText(), sampleConfigSaved);
}

void WindowTest::fullHeaderSwitchesThePartsOffKeepingTheirTicks()
{
    // By default Full header is ticked and the three parts are disabled, so the first click
    // unticks it and enables them.
    SetupWindow edited(defaultEntries());
    edited.click("RFullHeader");
    for (const char *part : {"RSubject", "RSender"}) {
        QVERIFY(edited.find<QCheckBox>(part)->isEnabled());
        edited.click(part);
    }
    // Ticking Full header again disables the parts, but Subject and Sender keep the ticks given
    // while they were enabled.
    edited.click("RFullHeader");
    for (const char *part : {"RSubject", "RSender", "ROrganization"})
        QVERIFY(!edited.find<QCheckBox>(part)->isEnabled());
    QVERIFY(edited.find<QCheckBox>("RSubject")->isChecked());

    edited.click("BTOk4");
    // The last five values are full header, subject, sender, organization and case sensitive, as
    // the sample's ticks bear out. The two parts ticked before being disabled are saved TRUE.
    QCOMPARE(SetupWindow::configText(),
             settingsEntries("", "", "", "TRUE", "Hours", "0", "0", "TRUE", "TRUE", "TRUE", "FALSE", "FALSE"));
}

void WindowTest::optionsOfVorpaIniComeFromItAndGoBackKeepingTheRest_data()
{
    QTest::addColumn<QString>("before"); // vorpa.ini; empty: none
    QTest::addColumn<bool>("digestShown");
    QTest::addColumn<int>("limitShown");
    QTest::addColumn<bool>("repliesShown");
    QTest::addColumn<QString>("choice"); // the radio button the user clicks; empty: none
    QTest::addColumn<QString>("limitTyped"); // empty: none
    QTest::addColumn<bool>("repliesClicked");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("after"); // vorpa.ini; empty: none
    // With no vorpa.ini, the options show delivery of each mail, a limit of 50 and replies off.
    // The save then writes both sections, with a blank line between them.
    QTest::newRow("no_file_digest_and_replies_chosen")
        << QString() << false << 50 << false << "RMailDigest" << QString() << true << "BTOk4"
        << "[mail]\ndelivery=digest\neach-limit=50\n\n[filters]\nfollow-replies=true\n";
    // The unknown [notify] section and the unknown oauth2-command key are written back in place;
    // only the three managed values change.
    QTest::newRow("other_keys_kept")
        << "[notify]\nmailed=true\n[mail]\ndelivery=digest\neach-limit=7\noauth2-command=tokens\n"
           "[filters]\nfollow-replies=true\n"
        << true << 7 << true << "RMailEach" << "3" << true << "BTOk1"
        << "[notify]\nmailed=true\n[mail]\ndelivery=each\neach-limit=3\noauth2-command=tokens\n"
           "[filters]\nfollow-replies=false\n";
    // An unknown delivery is shown as each and a negative limit as 50. Even with no edits, the
    // save writes these shown values and adds the [filters] section.
    QTest::newRow("bad_values_shown_as_defaults")
        << "[mail]\ndelivery=weekly\neach-limit=-1\n"
        << false << 50 << false << QString() << QString() << false << "BTOk2"
        << "[mail]\ndelivery=each\neach-limit=50\n\n[filters]\nfollow-replies=false\n";
    // The edits are made and then cancelled, so the file must stay exactly as it was.
    QTest::newRow("cancel_leaves_the_file") << "[mail]\ndelivery=each\n"
                                            << false << 50 << false << "RMailDigest" << "9" << true << "BTCancel4"
                                            << "[mail]\ndelivery=each\n";
}

void WindowTest::optionsOfVorpaIniComeFromItAndGoBackKeepingTheRest()
{
    QFETCH(QString, before);
    QFETCH(bool, digestShown);
    QFETCH(int, limitShown);
    QFETCH(bool, repliesShown);
    QFETCH(QString, choice);
    QFETCH(QString, limitTyped);
    QFETCH(bool, repliesClicked);
    QFETCH(QString, button);
    QFETCH(QString, after);
    // An empty "before" means no vorpa.ini at all, not an empty one.
    SetupWindow window(defaultEntries(),
                       before.isEmpty() ? std::nullopt : std::optional<std::string>(before.toStdString()));
    QCOMPARE(window.find<QRadioButton>("RMailDigest")->isChecked(), digestShown);
    QCOMPARE(window.find<QRadioButton>("RMailEach")->isChecked(), !digestShown);
    QCOMPARE(window.find<QSpinBox>("EEachLimit")->value(), limitShown);
    // The limit is for single mails: a digest of every match has none.
    QCOMPARE(window.find<QSpinBox>("EEachLimit")->isEnabled(), !digestShown);
    QCOMPARE(window.find<QCheckBox>("RFollowReplies")->isChecked(), repliesShown);
    if (!choice.isEmpty())
        window.click(choice.toLatin1().constData());
    if (!limitTyped.isEmpty())
        window.type("EEachLimit", limitTyped);
    if (repliesClicked)
        window.click("RFollowReplies");
    window.click(button.toLatin1().constData());
    QVERIFY(!window.form().isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
    // The whole file is compared, so both the order and the kept lines count.
    QCOMPARE(QString::fromStdString(TempDir::readFile("vorpa.ini")), after);
}

void WindowTest::closeSavesEveryPageFromAnyPage_data()
{
    QTest::addColumn<QString>("closeButton");
    QTest::newRow("Connection") << "BTOk1";
    QTest::newRow("Newsgroups") << "BTOk2";
    QTest::newRow("filters") << "BTOk3";
    QTest::newRow("Options") << "BTOk4";
    QTest::newRow("Info") << "BTOk6";
}

// Edits on four pages are followed by closing from the row's page. Every row must produce the same
// file.
void WindowTest::closeSavesEveryPageFromAnyPage()
{
    QFETCH(QString, closeButton);
    SetupWindow window(sampleConfig);
    window.type("ESMTPserver", "mail.example");
    window.type("CTijdsEenheid", "Days");
    window.type("Eamount", "12");
    window.type("ENewGroup", "Alt.Test");
    // "Alt.Test" is saved as "alt.test", so the group name is lowercased when it is added.
    window.click("BTAddNewsgroup");
    window.type("EGFilter", "");
    window.type("EGFilter", "vorpa");
    window.click("BtAddGfilter");
    // The added group is now current, so the term "news" is saved under alt.test.
    window.type("ESFilter", "news");
    window.click("BtAddSfilter");
    window.type("EHeadnum", "50");

    window.click(closeButton.toLatin1().constData());
    QVERIFY(!window.form().isVisible());
    // The new group comes first and the loaded groups keep their terms. The new general term
    // "vorpa" follows the two loaded ones.
    QCOMPARE(SetupWindow::configText(),
             settingsEntries(" news.caf\xe9.example ", "mail.example", "me@example", "FALSE", "Days", "12", "50",
                             "FALSE", "TRUE", "FALSE", "TRUE", "TRUE")
                 + crlfLines({"#FILTER", "Linux", "\x80uro", "vorpa", "", "#GROUP", "alt.test", "news", "", "#GROUP",
                              "comp.a", "", "#GROUP", "comp.b", "t1", "t2", ""}));
}

void WindowTest::cancelAndCloseBoxLeaveTheFileAlone_data()
{
    QTest::addColumn<QString>("cancelButton");
    QTest::newRow("Connection") << "BTCancel1";
    QTest::newRow("Newsgroups") << "BTCancel2";
    QTest::newRow("filters") << "BTCancel3";
    QTest::newRow("Options") << "BTCancel4";
    QTest::newRow("Info") << "BTCancel6";
    QTest::newRow("close_box") << QString();
}

void WindowTest::cancelAndCloseBoxLeaveTheFileAlone()
{
    QFETCH(QString, cancelButton);
    // A server edit and a new general filter are made, and both must be dropped.
    SetupWindow window(sampleConfig);
    window.type("ENewsServer", "other");
    window.type("EGFilter", "term");
    window.click("BtAddGfilter");

    if (cancelButton.isEmpty())
        window.form().close(); // what the title bar's close box and Alt+F4 ask of the window
    else
        window.click(cancelButton.toLatin1().constData());
    QVERIFY(!window.form().isVisible());
    // Compared with the loaded text itself, not its saved form, so the file was not rewritten at
    // all.
    QCOMPARE(SetupWindow::configText(), sampleConfig);
}

void WindowTest::failedSaveKeepsWindowAndEdits()
{
    SetupWindow window(sampleConfig);
    window.type("ENewsServer", "edited");
    // Root may write any file, but not a file where a directory stands.
    std::filesystem::remove("config.txt");
    std::filesystem::create_directory("config.txt");

    // Tried from the filters page; the failing save shows an error box and leaves the window open.
    window.click("BTOk3");
    QCOMPARE(window.errors.takeTexts(), QStringList{"File access denied."});
    QVERIFY(window.form().isVisible());
    // The user's edit survives the failed save, ready for another try.
    QCOMPARE(window.find<QLineEdit>("ENewsServer")->text(), "edited");

    // The user clears the way and tries again.
    std::filesystem::remove("config.txt");
    window.click("BTOk3");
    QVERIFY(!window.form().isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
    // Sixteen bytes: "#NNTP\r\n" is 7, "edited\r\n" is 8, plus the CR that starts the next line.
    // So the typed value was written whole as the first setting.
    QCOMPARE(SetupWindow::configText().substr(0, 16), "#NNTP\r\nedited\r\n\r");
}

void WindowTest::textTheFileCannotCarryIsRefusedOnSave()
{
    SetupWindow window(sampleConfig);
    // A value that equals a block header would, on the next load, start a #GROUP block. It is
    // therefore refused.
    window.type("EEmailadres", "#GROUP");
    window.click("BTOk1");
    QCOMPARE(window.errors.takeTexts(),
             QStringList{"The setting #EMAIL \"#GROUP\" cannot be saved: it would be read as the start of a "
                         "#GROUP block."});
    // The refusal keeps the window open and writes nothing.
    QVERIFY(window.form().isVisible());
    QCOMPARE(SetupWindow::configText(), sampleConfig);
}

void WindowTest::valuesTooLongForTheirFieldAreKeptWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    // 32767 is QLineEdit's default maxLength, so this value still fits in the field and is shown
    // in full.
    QTest::newRow("longest_that_fits") << "ENewsServer"
                                       << "#NNTP" << 32767 << false;
    QTest::newRow("text_field") << "ENewsServer"
                                << "#NNTP" << 40000 << true;
    QTest::newRow("unit_box") << "CTijdsEenheid"
                              << "#EENHEID" << 40000 << true;
    QTest::newRow("number_field") << "EHeadnum"
                                  << "#HEADNUM" << 40000 << true;
    // 50 × 1024 × 1024 = 52428800 characters, far beyond any field's limit.
    QTest::newRow("fifty_megabytes") << "ESMTPserver"
                                     << "#SMTP" << 50 * 1024 * 1024 << true;
}

void WindowTest::valuesTooLongForTheirFieldAreKeptWhole()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(int, length);
    QFETCH(bool, kept);
    // The value is one digit repeated, so it is also acceptable to the number field.
    const std::string config = entriesWith(key.toStdString(), std::string(size_t(length), '7'));
    SetupWindow window(config);
    const QStringList notice = {QStringLiteral("The setting %1 in config.txt is %2 characters long, more than its "
                                               "field can show; it is kept whole until the field is changed.")
                                    .arg(key)
                                    .arg(length)};
    // Only a value too long for its field raises the notice, which names the key and the exact
    // length.
    QCOMPARE(window.errors.takeTexts(), kept ? notice : QStringList());
    const QString shown = fieldText(window.find<QWidget>(field.toLatin1().constData()));
    // A kept value leaves the field empty (size 0); one that fits is shown whole.
    QCOMPARE(shown.size(), kept ? 0 : length);

    window.click("BTOk1");
    QVERIFY(!window.form().isVisible());
    QVERIFY(SetupWindow::configText() == config); // not QCOMPARE: it would print megabytes
}

void WindowTest::aKeptValueGivesWayToTheUsersEdit()
{
    // A 40000-character server name is too long for its field, so it is kept.
    SetupWindow window(entriesWith("#NNTP", std::string(40000, 'n')));
    QCOMPARE(window.errors.takeTexts().size(), 1);
    auto *field = window.find<QLineEdit>("ENewsServer");
    // While the long value is kept, the empty field's placeholder says how much is being held.
    QCOMPARE(field->placeholderText(), "40000 characters from config.txt, kept until changed");
    window.type("ENewsServer", "news.example");
    // After an edit the field shows its usual hint again, and the kept value is dropped.
    QCOMPARE(field->placeholderText(), "news.example.net");
    window.click("BTOk1");
    QCOMPARE(SetupWindow::configText(), entriesWith("#NNTP", "news.example"));
}

// Characters the file's code page lacks are never entered, while é and € are.
void WindowTest::charactersOutsideWindows1252AreNotTyped()
{
    SetupWindow window(defaultEntries());
    window.type("ENewsServer", QString::fromUtf8("Ωcafé€Ж"));
    window.type("CTijdsEenheid", QString::fromUtf8("Ωk"));
    // Ω and Ж were dropped as they were typed, and the rest of the text kept its order.
    QCOMPARE(window.find<QLineEdit>("ENewsServer")->text(), QString::fromUtf8("café€"));
    QCOMPARE(window.find<QComboBox>("CTijdsEenheid")->currentText(), "k");
    window.click("BTOk1");
    // The saved bytes are the Windows-1252 forms of café€.
    QCOMPARE(SetupWindow::configText(),
             settingsEntries("caf\xe9\x80", "", "", "TRUE", "k", "0", "0", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE"));
}

void WindowTest::fieldsShowALongNewsgroupNameWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("new_newsgroup") << "ENewGroup";
    QTest::newRow("general_filter") << "EGFilter";
    QTest::newRow("current_group") << "CCurrentGroup";
    QTest::newRow("specific_filter") << "ESFilter";
}

void WindowTest::fieldsShowALongNewsgroupNameWhole()
{
    QFETCH(QString, field);
    const QString name = QStringLiteral("comp.os.linux.announce");
    SetupWindow window(defaultEntries());
    QWidget *widget = window.find<QWidget>(field.toLatin1().constData());
    // The combo box is measured through its editor, since that is where the text and cursor live.
    auto *edit = qobject_cast<QComboBox *>(widget) ? qobject_cast<QComboBox *>(widget)->lineEdit()
                                                   : qobject_cast<QLineEdit *>(widget);
    window.type(field.toLatin1().constData(), name);
    // Typed to its end, the name still shows its first letter at the field's left edge: the
    // text did not scroll to keep the cursor in sight. (The field works out its scrolling as it
    // paints.)
    edit->repaint();
    QCOMPARE(edit->cursorPosition(), name.size());
    // A point one pixel inside the text area's left edge, at mid-height, maps to cursor position
    // 0. That holds only if the first letter is still drawn there.
    QCOMPARE(edit->cursorPositionAt(QPoint(edit->contentsRect().left() + 1, edit->height() / 2)), 0);
}

void WindowTest::controlCharactersInAValueAreSavedAsTheyWere_data()
{
    QTest::addColumn<QString>("key");
    for (const char *key : {"#NNTP", "#SMTP", "#EMAIL", "#EENHEID", "#TIJD", "#HEADNUM"})
        QTest::newRow(key) << key;
}

void WindowTest::controlCharactersInAValueAreSavedAsTheyWere()
{
    QFETCH(QString, key);
    // A hand-edited file; the fields show these characters as blanks.
    const std::string config = entriesWith(key.toStdString(), "1\x01"
                                                              "2\t3\x1f"
                                                              "4\x7f");
    SetupWindow window(config);
    window.click("BTOk1");
    QVERIFY(!window.form().isVisible());
    // The file comes back byte for byte, control characters included, for every key.
    QCOMPARE(SetupWindow::configText(), config);
}

void WindowTest::opensAtItsSizeAndTheListsGrowWithIt()
{
    SetupWindow window(defaultEntries());
    // Written before View Log is clicked, so the log view has a line to show.
    TempDir::writeFile("logfile.txt", "line\r\n");
    window.click("BtLog");
    // Showing the log does not change the window's size.
    QCOMPARE(window.form().size(), QSize(612, 462));
    const char *const growing[] = {"LCurrentGroups", "LGfilters", "LSfilters", "MLog"};
    std::map<std::string, QSize> before;
    for (const char *name : growing) {
        // Each list is measured on its own page, where it has been laid out.
        window.showPageOf(window.find<QWidget>(name));
        QCoreApplication::processEvents();
        before[name] = window.find<QWidget>(name)->size();
    }

    window.form().resize(900, 700);
    // QTRY because the window system may apply the resize only after events are processed.
    QTRY_COMPARE(window.form().size(), QSize(900, 700));
    for (const char *name : growing) {
        auto *widget = window.find<QWidget>(name);
        window.showPageOf(widget);
        QCoreApplication::processEvents();
        // Each list must grow in both width and height.
        QVERIFY2(widget->width() > before[name].width() && widget->height() > before[name].height(), name);
    }
}

void WindowTest::largeFontClipsNothing()
{
    const QFont usual = QApplication::font();
    // QTest macros return early on failure, so the guard restores the font however the test ends.
    const auto restore = qScopeGuard([&usual] { QApplication::setFont(usual); });
    QFont large = usual;
    // A 14-point font makes each text need more room than the layout's usual sizes give it.
    large.setPointSize(14);
    QApplication::setFont(large);

    SetupWindow window(defaultEntries());
    window.type("ENewsServer", QStringLiteral("news.example.net"));
    // Lines as long as they get, wrapped: the login and the engine's state.
    window.find<QLabel>("LNewsLogin")
        ->setText(QStringLiteral("news login for news.example.net: in ~/.netrc, readable by others too: chmod 600 "
                                 "~/.netrc"));
    window.find<QLabel>("LEngineState")
        ->setText(QStringLiteral("Filter engine: running since 09:12, last pass 10:00 failed: the mail server "
                                 "smtp.example.net:587 refused the login; 3 matches wait for their mail: the mail "
                                 "server refuses mail for now: 550 5.4.5 Daily user sending quota exceeded; next at "
                                 "12:00"));
    // The filter terms' help, wrapped.
    window.click("BtTermHelp");
    // The window grows on its own once the texts are laid out.
    auto *notebook = window.find<QTabWidget>("MyNotebook");
    // QTRY waits for the window to enlarge itself; the empty list means no control on any page
    // lacks room.
    QTRY_COMPARE(clippedControls(notebook), QStringList());

    // The settings test's lines and its result.
    SettingsCheckDialog dialog(&window.form());
    // The dialog runs a program that exits with failure and shows its lines and result.
    dialog.start(QStringLiteral("/bin/false"));
    dialog.show();
    // The Close button is taken as the sign that the check has finished and its result is shown.
    QTRY_VERIFY(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close));
    // The dialog is checked the same way: nothing in it may be clipped.
    QTRY_COMPARE(clippedControls(&dialog), QStringList());
}

void WindowTest::darkPaletteShowsEveryValue()
{
    // Fusion with a dark palette, as a dark desktop theme gives one: light text on dark ground,
    // grey for what is disabled.
    const QPalette usual = QApplication::palette();
    QStyle *const usualStyle = QApplication::style();
    // The name is kept rather than the pointer: QApplication deletes the old style when a new one
    // is set, and restores it by name.
    const QString usualStyleName = usualStyle->name();
    const auto restore = qScopeGuard([&] {
        QApplication::setStyle(usualStyleName);
        QApplication::setPalette(usual);
    });
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QColor light(230, 230, 230);
    // Window text, text and bright text are light, while button, window and base are dark greys.
    QPalette dark(light, QColor(60, 60, 60), QColor(90, 90, 90), QColor(30, 30, 30), QColor(45, 45, 45), light,
                  Qt::white, QColor(35, 35, 35), QColor(50, 50, 50));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(140, 140, 140));
    QApplication::setPalette(dark);

    SetupWindow window(sampleConfig);
    // Selecting comp.b makes the specific filter list show that group's terms.
    window.type("CCurrentGroup", QStringLiteral("comp.b"));
    // A value is visible when enough of its pixels stand out from its ground, the colour most
    // of them have: the strokes of its text.
    const auto visible = [](QWidget *widget) {
        // grab renders the widget itself, whatever covers it on screen.
        const QImage image = widget->grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        }
        // The ground is the colour found on the most pixels.
        const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                                return a.second < b.second;
                            })->first;
        int strokes = 0;
        for (const auto &[colour, count] : counts) {
            // A pixel counts as a stroke when its grey level differs from the ground's by at least
            // 100. For example, text at 230 on a base of 35 differs by 195, while grey 140 on a
            // button at 60 differs by only 80.
            if (std::abs(qGray(colour) - qGray(ground)) >= 100)
                strokes += count;
        }
        // Ten stroke pixels are enough for a value to count as visible.
        return strokes >= 10;
    };
    const char *const values[] = {"ENewsServer", "ESMTPserver",   "EEmailadres",     "CNewsSecurity", "CSMTPSecurity",
                                  "Eamount",     "CTijdsEenheid", "RConnectStartup", "LEngineState",  "LCurrentGroups",
                                  "LGfilters",   "CCurrentGroup", "LSfilters",       "EHeadnum",      "RCaseSensitive",
                                  "RSubject",    "RSender",       "Label9",          "Label16"};
    QStringList unseen;
    for (const char *name : values) {
        auto *widget = window.find<QWidget>(name);
        // The widget's page is shown first, so the widget is painted at its laid-out size.
        window.showPageOf(widget);
        if (!visible(widget))
            unseen += QLatin1String(name);
    }
    QCOMPARE(unseen, QStringList());
}

namespace {

// Spin buttons as wide as Adwaita's draws them, some 100 pixels beside the text.
class WideSpinButtonsStyle : public QProxyStyle {
public:
    // Built on Fusion, so only the spin box sizes differ from that style.
    WideSpinButtonsStyle()
        : QProxyStyle(QStringLiteral("Fusion"))
    {
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize hint = QProxyStyle::sizeFromContents(type, option, size, widget);
        // The size a spin box asks for grows by the buttons' width.
        if (type == CT_SpinBox)
            hint.rwidth() += buttonsPixels;
        return hint;
    }
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        // The text area's right edge moves 100 pixels left, so the value gets less room unless the
        // box has grown by as much.
        if (control == CC_SpinBox && part == SC_SpinBoxEditField)
            rect.setRight(rect.right() - buttonsPixels);
        return rect;
    }

private:
    // Both overrides use this width, so the size hint and the text area stay in step.
    static constexpr int buttonsPixels = 100;
};

} // namespace

void WindowTest::numberFieldsShowTheirValueBesideWideButtons()
{
    const QString usualStyleName = QApplication::style()->name();
    const auto restore = qScopeGuard([&] { QApplication::setStyle(usualStyleName); });
    // QApplication takes ownership of the new style, and restoring by name later replaces and
    // deletes it.
    QApplication::setStyle(new WideSpinButtonsStyle);

    SetupWindow window(sampleConfig);
    for (const char *name : {"Eamount", "EHeadnum"}) {
        auto *field = window.find<NumberField>(name);
        window.showPageOf(field);
        // A number of three digits, as "Scan last" 300, is shown whole once the page is laid out.
        QTRY_VERIFY2(field->textField()->width() >= field->fontMetrics().horizontalAdvance(QStringLiteral("000")),
                     name);
    }
}

// Creates the application that QtTest needs and runs every slot of WindowTest.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
