// The commands that edit the newsgroups and the filter terms, driven through the window.

#include "tests/setup/SetupWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace {

// Three groups added as a, b, c (so listed c, b, a), b holding the terms one and two.
const std::string threeGroups = defaultEntries()
                                + crlfLines({"#GROUP", "a", "", "#GROUP", "b", "one", "two", "", "#GROUP", "c", ""});

} // namespace

// Qt Test case for the setup window's edit commands. Each slot builds its own SetupWindow from a
// config text and drives it through the object names of its fields and buttons. It then checks the
// lists, the field texts, which buttons are enabled, the error boxes taken from window.errors and,
// where the window is closed with a save, the whole config text written out. Each slot ending in
// _data supplies the rows for the slot of the same name without that suffix.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void addGroupLowerCasesAndIgnoresDuplicates();
    void emptyFieldAddsNothing_data();
    void emptyFieldAddsNothing();
    void selectingAGroupOnlyFillsTheField();
    void deleteRemovesTheSelectedGroupWhateverTheFieldHolds();
    void deletingTheLastGroupEmptiesTheLists();
    void generalTermsAddAndRemove();
    void currentGroupFollowsTypingAndChoosing();
    void specificTermsAddAndRemove();
    void termsTheFileCannotCarryAreRefusedAtOnce_data();
    void termsTheFileCannotCarryAreRefusedAtOnce();
    void aTermIsAddedAsTypedOnlyWhenItReads_data();
    void aTermIsAddedAsTypedOnlyWhenItReads();
    void helpShowsEachPrefixWithAnExampleTheFieldTakes();
    void returnRunsTheAddCommand_data();
    void returnRunsTheAddCommand();
    void keysThatEndTheWindow_data();
    void keysThatEndTheWindow();
};

// A new group is stored lower-cased, so "Comp.Sys.Misc" becomes "comp.sys.misc", and the name
// field is rewritten in that form. The group also becomes the current group in the combo box. That
// enables the specific-term add button, while the specific-term delete button stays off because
// the new group has no terms yet.
void CommandsTest::addGroupLowerCasesAndIgnoresDuplicates()
{
    SetupWindow window(defaultEntries());
    window.type("ENewGroup", "Comp.Sys.Misc");
    window.click("BTAddNewsgroup");
    QCOMPARE(itemTexts(window.find<QListWidget>("LCurrentGroups")), QStringList{"comp.sys.misc"});
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "comp.sys.misc");
    QCOMPARE(window.find<QComboBox>("CCurrentGroup")->currentText(), "comp.sys.misc");
    QCOMPARE(itemTexts(window.find<QComboBox>("CCurrentGroup")), QStringList{"comp.sys.misc"});
    QVERIFY(window.find<QPushButton>("BTDeleteGroup")->isEnabled());
    QVERIFY(window.find<QPushButton>("BtAddSfilter")->isEnabled());
    QVERIFY(!window.find<QPushButton>("BtDelSfilter")->isEnabled());

    // This second add differs from the first only in case, so it matches the stored name and
    // leaves the list at one entry. Unlike the first add, it leaves the field exactly as typed.
    window.type("ENewGroup", "COMP.sys.MISC");
    window.click("BTAddNewsgroup");
    QCOMPARE(itemTexts(window.find<QListWidget>("LCurrentGroups")), QStringList{"comp.sys.misc"});
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "COMP.sys.MISC");

    // Spaces are kept, so " Rec.Arts " is stored as " rec.arts ". Like every new group, it goes to
    // the top of the list and of the combo box, becomes the current group, and raises no error
    // box.
    window.type("ENewGroup", " Rec.Arts ");
    window.click("BTAddNewsgroup");
    QCOMPARE(itemTexts(window.find<QListWidget>("LCurrentGroups")), QStringList({" rec.arts ", "comp.sys.misc"}));
    QCOMPARE(itemTexts(window.find<QComboBox>("CCurrentGroup")), QStringList({" rec.arts ", "comp.sys.misc"}));
    QCOMPARE(window.find<QComboBox>("CCurrentGroup")->currentText(), " rec.arts ");
    QVERIFY(window.errors.takeTexts().isEmpty());
}

// Each row pairs a field with its add button; the test leaves the field empty before clicking the
// button.
void CommandsTest::emptyFieldAddsNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::newRow("group") << "ENewGroup"
                           << "BTAddNewsgroup";
    QTest::newRow("general_term") << "EGFilter"
                                  << "BtAddGfilter";
    QTest::newRow("specific_term") << "ESFilter"
                                   << "BtAddSfilter";
}

void CommandsTest::emptyFieldAddsNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    SetupWindow window(threeGroups);
    window.type(field.toLatin1().constData(), "");
    window.click(button.toLatin1().constData());
    // BTOk1 closes the window and writes the config. Comparing the whole text proves that the
    // empty add changed neither the groups nor any term list.
    window.click("BTOk1");
    QVERIFY(window.errors.takeTexts().isEmpty());
    // Saved as loaded: the groups reversed, nothing added.
    QCOMPARE(SetupWindow::configText(),
             defaultEntries() + crlfLines({"#GROUP", "c", "", "#GROUP", "b", "one", "two", "", "#GROUP", "a", ""}));
}

// Loading copies the first listed group, c, into the name field but selects no item. Selecting by
// index or moving with the Down key copies the selected name into the field. The current-group box
// stays at c throughout, so selecting in this list never changes whose specific terms are being
// edited.
void CommandsTest::selectingAGroupOnlyFillsTheField()
{
    SetupWindow window(threeGroups);
    auto *groups = window.find<QListWidget>("LCurrentGroups");
    QVERIFY(groups->selectedItems().isEmpty()); // the refreshes select nothing
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "c");

    // In the list c, b, a, index 1 is b; the Down key then moves the selection to index 2, which
    // is a.
    window.select("LCurrentGroups", 1);
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "b");
    QTest::keyClick(groups, Qt::Key_Down);
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "a");
    // A click on the item already selected puts its name back.
    window.type("ENewGroup", "typed");
    window.select("LCurrentGroups", 2);
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "a");
    QCOMPARE(window.find<QComboBox>("CCurrentGroup")->currentText(), "c");
}

// Group b at index 1 is selected while the field names a, and the delete removes b, not a.
// Afterwards the field holds c, the top remaining group, and b also leaves the current-group box.
void CommandsTest::deleteRemovesTheSelectedGroupWhateverTheFieldHolds()
{
    SetupWindow window(threeGroups);
    auto *groups = window.find<QListWidget>("LCurrentGroups");
    window.select("LCurrentGroups", 1);
    window.type("ENewGroup", "a");
    window.click("BTDeleteGroup");
    QCOMPARE(itemTexts(groups), QStringList({"c", "a"}));
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "c");
    QCOMPARE(itemTexts(window.find<QComboBox>("CCurrentGroup")), QStringList({"c", "a"}));

    // Without a selection, "Delete group" deletes nothing, whatever the field names.
    window.type("ENewGroup", "a");
    window.click("BTDeleteGroup");
    QCOMPARE(itemTexts(groups), QStringList({"c", "a"}));
}

// The config holds a single group with one term. Deleting that group empties both the group list
// and the specific terms, clears the name field, and disables both the delete-group and
// specific-add buttons. The save through BTOk2 then writes only the default entries, with no
// #GROUP section.
void CommandsTest::deletingTheLastGroupEmptiesTheLists()
{
    SetupWindow window(defaultEntries() + crlfLines({"#GROUP", "only", "term", ""}));
    auto *groups = window.find<QListWidget>("LCurrentGroups");
    QCOMPARE(itemTexts(window.find<QListWidget>("LSfilters")), QStringList{"term"});
    window.select("LCurrentGroups", 0);
    window.click("BTDeleteGroup");
    QCOMPARE(groups->count(), 0);
    QCOMPARE(window.find<QListWidget>("LSfilters")->count(), 0);
    QCOMPARE(window.find<QLineEdit>("ENewGroup")->text(), "");
    QVERIFY(!window.find<QPushButton>("BTDeleteGroup")->isEnabled());
    QVERIFY(!window.find<QPushButton>("BtAddSfilter")->isEnabled());
    window.click("BTOk2");
    QCOMPARE(SetupWindow::configText(), defaultEntries());
}

// General terms are kept as typed, with their case unchanged. Duplicates are allowed, and the
// field keeps its text after each add.
void CommandsTest::generalTermsAddAndRemove()
{
    SetupWindow window(defaultEntries());
    auto *terms = window.find<QListWidget>("LGfilters");
    window.type("EGFilter", "Linux");
    window.click("BtAddGfilter");
    window.click("BtAddGfilter"); // the field keeps its text: the term stands twice
    window.type("EGFilter", "linux");
    window.click("BtAddGfilter");
    QCOMPARE(itemTexts(terms), QStringList({"Linux", "Linux", "linux"}));
    QVERIFY(window.find<QPushButton>("BtDelGfilter")->isEnabled());

    // Removing the selected "linux" removes the first term equal to it with case ignored.
    window.select("LGfilters", 2);
    // From the list Linux, Linux, linux, the selected index 2 is "linux", but the case-ignoring
    // search from the start removes index 0. That leaves the second "Linux" and the lower-case
    // one.
    window.click("BtDelGfilter");
    QCOMPARE(itemTexts(terms), QStringList({"Linux", "linux"}));
    QCOMPARE(window.find<QLineEdit>("EGFilter")->text(), "");
    QVERIFY(terms->selectedItems().isEmpty());

    // Nothing selected: only the field is emptied.
    window.type("EGFilter", "kept");
    window.click("BtDelGfilter");
    QCOMPARE(itemTexts(terms), QStringList({"Linux", "linux"}));
    QCOMPARE(window.find<QLineEdit>("EGFilter")->text(), "");

    // Two passes that each select index 0 and delete it remove the two remaining terms. With the
    // list empty, the delete button is disabled.
    for (int left = 2; left > 0; --left) {
        window.select("LGfilters", 0);
        window.click("BtDelGfilter");
    }
    QCOMPARE(terms->count(), 0);
    QVERIFY(!window.find<QPushButton>("BtDelGfilter")->isEnabled());
}

// The combo box is editable, and typing into it switches the current group by exact name. "b"
// shows b's terms "one" and "two", while "B" names no group, so the specific list is empty and its
// delete button is off.
void CommandsTest::currentGroupFollowsTypingAndChoosing()
{
    SetupWindow window(threeGroups);
    auto *combo = window.find<QComboBox>("CCurrentGroup");
    auto *terms = window.find<QListWidget>("LSfilters");
    window.type("CCurrentGroup", "b");
    QCOMPARE(itemTexts(terms), QStringList({"one", "two"}));
    QVERIFY(window.find<QPushButton>("BtDelSfilter")->isEnabled());

    // Names match exactly: a name in other letters is no group.
    window.type("CCurrentGroup", "B");
    QCOMPARE(terms->count(), 0);
    QVERIFY(!window.find<QPushButton>("BtDelSfilter")->isEnabled());
    // A specific term added while the current text names no group is dropped. The list stays
    // empty, the combo keeps "B", and the save below shows "lost" stored nowhere and no group B
    // created.
    window.type("ESFilter", "lost");
    window.click("BtAddSfilter");
    QCOMPARE(terms->count(), 0);
    QCOMPARE(combo->currentText(), "B");

    // Choosing from the drop-down with the keyboard: c, b, a.
    combo->setCurrentIndex(0);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), "b");
    QCOMPARE(itemTexts(terms), QStringList({"one", "two"}));
    QVERIFY(window.errors.takeTexts().isEmpty());

    window.click("BTOk3");
    QCOMPARE(SetupWindow::configText(),
             defaultEntries() + crlfLines({"#GROUP", "c", "", "#GROUP", "b", "one", "two", "", "#GROUP", "a", ""}));
}

// Specific terms are not lower-cased the way group names are. "One" is stored beside "one" as a
// separate entry and appended at the end, and the field keeps "One" after the add.
void CommandsTest::specificTermsAddAndRemove()
{
    SetupWindow window(threeGroups);
    auto *terms = window.find<QListWidget>("LSfilters");
    window.type("CCurrentGroup", "b");
    window.type("ESFilter", "One");
    window.click("BtAddSfilter");
    QCOMPARE(itemTexts(terms), QStringList({"one", "two", "One"}));
    QCOMPARE(window.find<QLineEdit>("ESFilter")->text(), "One");

    // Index 2, "One", is selected, yet the result is two, One. As with general terms, the first
    // entry equal to it with case ignored is the one removed, here "one" at index 0.
    window.select("LSfilters", 2);
    window.click("BtDelSfilter");
    QCOMPARE(itemTexts(terms), QStringList({"two", "One"}));
    QCOMPARE(window.find<QLineEdit>("ESFilter")->text(), "");
    // The refill selected nothing: a second "remove" only empties the field.
    window.type("ESFilter", "x");
    window.click("BtDelSfilter");
    QCOMPARE(itemTexts(terms), QStringList({"two", "One"}));
    QCOMPARE(window.find<QLineEdit>("ESFilter")->text(), "");

    window.click("BTOk3");
    QCOMPARE(SetupWindow::configText(),
             defaultEntries() + crlfLines({"#GROUP", "c", "", "#GROUP", "b", "two", "One", "", "#GROUP", "a", ""}));
}

// Each row is a text that would clash with the saved file's structure: a section header, or the
// Ctrl-Z mark named in the message. The message names the kind of field and, for a specific term,
// the current group. Here that group is c, the group the window starts on.
void CommandsTest::termsTheFileCannotCarryAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("general_group_header")
        << "EGFilter"
        << "#GROUP"
        << "BtAddGfilter"
        << "The general filter \"#GROUP\" cannot be saved: it would be read as the start of a newsgroup.";
    QTest::newRow("specific_filter_header")
        << "ESFilter"
        << "#FILTER"
        << "BtAddSfilter"
        << "The filter \"#FILTER\" of newsgroup \"c\" cannot be saved: it would be read as the start of the "
           "general filters.";
    QTest::newRow("group_with_end_of_file_mark")
        << "ENewGroup"
        << "alt.\x1a"
        << "BTAddNewsgroup"
        << "The newsgroup \"alt.\x1a\" cannot be saved: it contains the end-of-file mark Ctrl-Z.";
}

// The text is set straight into the field, and then the add button is clicked. Exactly one error
// box is expected. The later save, with no further error, shows that the refused text reached no
// list.
void CommandsTest::termsTheFileCannotCarryAreRefusedAtOnce()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, message);
    SetupWindow window(threeGroups);
    window.find<QLineEdit>(field.toLatin1().constData())->setText(text);
    window.click(button.toLatin1().constData());
    QCOMPARE(window.errors.takeTexts(), QStringList{message});
    window.click("BTOk1");
    QVERIFY(window.errors.takeTexts().isEmpty());
    QCOMPARE(SetupWindow::configText(),
             defaultEntries() + crlfLines({"#GROUP", "c", "", "#GROUP", "b", "one", "two", "", "#GROUP", "a", ""}));
}

// An empty message column means the term is accepted. Prefixes are matched case-sensitively, so
// "NOT:spam" is plain text, and a backslash before a prefix makes it literal. Positions in the
// messages count from 1. In "not:not:x" the second "not:" starts at character 5, and for
// "subject:word:", 13 characters long, 14 is just past the end.
void CommandsTest::aTermIsAddedAsTypedOnlyWhenItReads_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // the error box; empty: the term is added
    const auto general = [](const char *name, const char *text, const char *message = "") {
        QTest::newRow(name) << "EGFilter"
                            << "BtAddGfilter"
                            << "LGfilters" << QString::fromLatin1(text) << QString::fromLatin1(message);
    };
    const auto specific = [](const char *name, const char *text, const char *message = "") {
        QTest::newRow(name) << "ESFilter"
                            << "BtAddSfilter"
                            << "LSfilters" << QString::fromLatin1(text) << QString::fromLatin1(message);
    };
    general("plain_text", "Linux");
    general("colon_inside_a_plain_text", "Re: help");
    general("prefix_in_capitals_is_plain_text", "NOT:spam");
    general("stacked_prefixes", "not:from:word:spammer");
    specific("regular_expression", "regex:^\\[ANN\\]");
    specific("backslash_before_a_prefix", "\\not: a prefix");
    general("unbalanced_parenthesis", "regex:(a",
            "The general filter \"regex:(a\" cannot be read: regex: unbalanced parenthesis at 7.");
    specific("prefix_without_text", "subject:word:",
             "The filter \"subject:word:\" of newsgroup \"b\" cannot be read: word: has no text after it at 14.");
    specific("exclusion_twice", "not:not:x",
             "The filter \"not:not:x\" of newsgroup \"b\" cannot be read: not: is given twice at 5.");
    general("broken_expression_after_a_header", "from:regex:a**",
            "The general filter \"from:regex:a**\" cannot be read: regex: repeat of a repeat at 13.");
}

// Group b is made current so that the specific rows have a group whose terms can be extended; the
// general rows do not depend on it.
void CommandsTest::aTermIsAddedAsTypedOnlyWhenItReads()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QString, list);
    QFETCH(QString, text);
    QFETCH(QString, message);
    SetupWindow window(threeGroups);
    window.type("CCurrentGroup", "b");
    auto *terms = window.find<QListWidget>(list.toLatin1().constData());
    const QStringList before = itemTexts(terms);
    window.type(field.toLatin1().constData(), text);
    window.click(button.toLatin1().constData());
    // On success the term is appended after the existing entries. On failure exactly that one
    // error box is shown and the list is unchanged.
    if (message.isEmpty()) {
        QVERIFY(window.errors.takeTexts().isEmpty());
        QCOMPARE(itemTexts(terms), before + QStringList{text});
    } else {
        QCOMPARE(window.errors.takeTexts(), QStringList{message});
        QCOMPARE(itemTexts(terms), before);
    }
    // The field keeps the text either way, to be mended or added again.
    QCOMPARE(window.find<QLineEdit>(field.toLatin1().constData())->text(), text);
}

// The help label is hidden until the "?" button is clicked. It must name each of the seven
// prefixes, and its accessible description must equal the label's HTML turned into plain text.
void CommandsTest::helpShowsEachPrefixWithAnExampleTheFieldTakes()
{
    SetupWindow window(defaultEntries());
    auto *help = window.find<QLabel>("LTermHelp");
    QCOMPARE(window.find<QToolButton>("BtTermHelp")->accessibleName(), "Filter term help");
    QVERIFY(!help->isVisible());
    window.click("BtTermHelp");
    QVERIFY(help->isVisible());
    const QString shown = help->text();
    for (const char *prefix : {"word:", "regex:", "not:", "subject:", "from:", "organization:", "newsgroups:"})
        QVERIFY2(shown.contains(QLatin1String(prefix)), prefix);
    // A screen reader reads the same as words.
    QCOMPARE(help->accessibleDescription(), QTextDocumentFragment::fromHtml(shown).toPlainText());

    // Every example the help gives is a term the field takes, as shown; the help stays while
    // they are typed, until "?" is pressed again.
    QStringList examples;
    // The lazy match captures each <code> element separately, not one span from the first opening
    // tag to the last closing tag. Each capture is then turned from HTML into plain text, so
    // escaped characters in the markup compare as a user would type them.
    const QRegularExpression code(QStringLiteral("<code>(.*?)</code>"));
    for (const QRegularExpressionMatch &match : code.globalMatch(shown))
        examples += QTextDocumentFragment::fromHtml(match.captured(1)).toPlainText();
    QCOMPARE(examples, QStringList({"Re: help", "word:test", "regex:^\\[ANN\\]", "not:spam", "from:example.net",
                                    "not:from:word:spammer", "\\not: a prefix"}));
    // Each example is added as a general term in turn. All of them must be accepted and appear in
    // the list in the same order as in the help.
    for (const QString &example : std::as_const(examples)) {
        window.type("EGFilter", example);
        window.click("BtAddGfilter");
    }
    QVERIFY(window.errors.takeTexts().isEmpty());
    QCOMPARE(itemTexts(window.find<QListWidget>("LGfilters")), examples);
    QVERIFY(help->isVisible());
    window.click("BtTermHelp");
    QVERIFY(!help->isVisible());
}

// The columns are: the config to load, the field that receives "Alt.Keys", the widget given focus,
// the key pressed, the list checked, and its expected items. Group names arrive lower-cased at the
// top of the list, while terms keep "Alt.Keys" as typed.
void CommandsTest::returnRunsTheAddCommand_data()
{
    QTest::addColumn<std::string>("config");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("focus"); // where the key is pressed
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("return_in_new_newsgroup")
        << threeGroups << "ENewGroup"
        << "ENewGroup" << int(Qt::Key_Return) << "LCurrentGroups" << QStringList({"alt.keys", "c", "b", "a"});
    QTest::newRow("enter_in_new_newsgroup")
        << threeGroups << "ENewGroup"
        << "ENewGroup" << int(Qt::Key_Enter) << "LCurrentGroups" << QStringList({"alt.keys", "c", "b", "a"});
    QTest::newRow("return_in_general_filter")
        << threeGroups << "EGFilter"
        << "EGFilter" << int(Qt::Key_Return) << "LGfilters" << QStringList({"Alt.Keys"});
    QTest::newRow("return_in_specific_filter")
        << threeGroups << "ESFilter"
        << "ESFilter" << int(Qt::Key_Return) << "LSfilters" << QStringList({"Alt.Keys"});
    // Without a newsgroup the specific "add" is disabled, and so is Return in its field.
    QTest::newRow("return_in_specific_filter_without_groups")
        << defaultEntries() << "ESFilter"
        << "ESFilter" << int(Qt::Key_Return) << "LSfilters" << QStringList();
    QTest::newRow("return_on_add_group") << threeGroups << "ENewGroup"
                                         << "BTAddNewsgroup" << int(Qt::Key_Return) << "LCurrentGroups"
                                         << QStringList({"alt.keys", "c", "b", "a"});
    QTest::newRow("enter_on_general_add")
        << threeGroups << "EGFilter"
        << "BtAddGfilter" << int(Qt::Key_Enter) << "LGfilters" << QStringList({"Alt.Keys"});
    // Return on the delete button runs the delete. It removes c, selected at index 0, and does not
    // add the typed name, leaving b, a.
    QTest::newRow("return_on_delete_group")
        << threeGroups << "ENewGroup"
        << "BTDeleteGroup" << int(Qt::Key_Return) << "LCurrentGroups" << QStringList({"b", "a"});
}

void CommandsTest::returnRunsTheAddCommand()
{
    QFETCH(std::string, config);
    QFETCH(QString, field);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, list);
    QFETCH(QStringList, items);
    SetupWindow window(config);
    // In the add-group rows the selection does not matter, because the new group still goes to the
    // top. With no groups at all, selecting index 0 selects nothing.
    window.select("LCurrentGroups", 0); // for "Delete group"
    window.type(field.toLatin1().constData(), "Alt.Keys");
    window.focus(focus.toLatin1().constData());
    window.press(Qt::Key(key));
    QCOMPARE(itemTexts(window.find<QListWidget>(list.toLatin1().constData())), items);
    // The form must stay open, so Return or Enter runs the focused field's or button's command
    // instead of closing the window.
    QVERIFY(window.form().isVisible());
    QVERIFY(window.errors.takeTexts().isEmpty());
}

// Escape closes the window without saving from whichever widget has focus. Return or Enter on a
// close button (BTOk4, BTOk1) closes and saves, while Return on the cancel button closes without
// saving.
void CommandsTest::keysThatEndTheWindow_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    QTest::newRow("escape_in_text_field") << "ENewsServer" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_in_number_field") << "EHeadnum" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_in_unit_box") << "CTijdsEenheid" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_in_current_group") << "CCurrentGroup" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_in_list") << "LCurrentGroups" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_in_log") << "MLog" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_on_check_box") << "RFullHeader" << int(Qt::Key_Escape) << false;
    QTest::newRow("escape_on_button") << "BtAddGfilter" << int(Qt::Key_Escape) << false;
    QTest::newRow("return_on_close") << "BTOk4" << int(Qt::Key_Return) << true;
    QTest::newRow("enter_on_close") << "BTOk1" << int(Qt::Key_Enter) << true;
    QTest::newRow("return_on_cancel") << "BTCancel2" << int(Qt::Key_Return) << false;
}

void CommandsTest::keysThatEndTheWindow()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, saved);
    SetupWindow window(threeGroups);
    TempDir::writeFile("logfile.txt", crlfLines({"a log line"}));
    window.click("BtLog");
    // The server field is edited so that a save can be seen in the config text, where "edited" is
    // written as the server.
    window.type("ENewsServer", "edited");
    window.focus(focus.toLatin1().constData());
    window.press(Qt::Key(key));
    QVERIFY(!window.form().isVisible());
    const std::string savedEntries = settingsEntries("edited", "", "", "TRUE", "Hours", "0", "0", "TRUE", "FALSE",
                                                     "FALSE", "FALSE", "FALSE");
    // A save writes the groups in list order, c, b, a. Without a save, the file stays exactly as
    // loaded, threeGroups, still in its a, b, c order.
    QCOMPARE(SetupWindow::configText(),
             saved ? savedEntries + crlfLines({"#GROUP", "c", "", "#GROUP", "b", "one", "two", "", "#GROUP", "a", ""})
                   : threeGroups);
}

// QTEST_MAIN supplies main, which creates the application object and runs every slot. The moc
// include adds the generated code that Q_OBJECT needs for the slots to be found.
QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
