// The number fields: stepping, the keys and buttons, and what typing lets in.

#include "setup/NumberText.h"
#include "tests/setup/SetupWindow.h"

#include <QStyle>
#include <QStyleOptionSpinBox>

// Checks the number fields on two levels: steppedNumber is tested as a function on plain text, and
// the other tests drive the real setup window through SetupWindow.
class NumberFieldTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void steppedNumber_data();
    void steppedNumber();
    void keysAndButtonsStepByOne_data();
    void keysAndButtonsStepByOne();
    void typingTakesOnlyNumberCharacters_data();
    void typingTakesOnlyNumberCharacters();
};

// Runs once before all the test functions, so every data row below is read with the same locale.
void NumberFieldTest::initTestCase()
{
    // The fields' decimal point is the locale's: the rows below are written for a point.
    QLocale::setDefault(QLocale::c());
}

// Each row gives the field's text, a step count (positive is up, negative is down), the decimal
// point to use and the text expected back; for example "1.50" with one step up gives "2.50", so
// the decimals keep their length.
void NumberFieldTest::steppedNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up_from_zero") << "0" << 1 << "."
                                  << "1";
    QTest::newRow("below_zero") << "0" << -1 << "."
                                << "-1";
    QTest::newRow("back_to_zero") << "-1" << 1 << "."
                                  << "0";
    // A plus sign and leading zeros are not kept once the text is stepped: "+5" up gives "6" and
    // "007" down gives "6".
    QTest::newRow("plus_sign") << "+5" << 1 << "."
                               << "6";
    QTest::newRow("leading_zeros") << "007" << -1 << "."
                                   << "6";
    // The row named page_up passes ten steps at once, so 5 + 10 gives 15.
    QTest::newRow("page_up") << "5" << 10 << "."
                             << "15";
    QTest::newRow("decimals_kept") << "1.50" << 1 << "."
                                   << "2.50";
    // -0.25 + 1 = 0.75: the sign goes away and both decimals stay.
    QTest::newRow("negative_decimal") << "-0.25" << 1 << "."
                                      << "0.75";
    QTest::newRow("decimal_comma") << "1,5" << -1 << ","
                                   << "0,5";
    // Empty text and a word both count as zero, so one step gives "1" or "-1".
    QTest::newRow("empty_counts_as_zero") << "" << 1 << "."
                                          << "1";
    QTest::newRow("word_counts_as_zero") << "abc" << -1 << "."
                                         << "-1";
    // With "." as the point, "1,5" is not a number, so it counts as zero like a word, and one step
    // up gives "1".
    QTest::newRow("comma_without_comma_locale") << "1,5" << 1 << "."
                                                << "1";
    // 9223372036854775807 is the largest 64-bit signed value; stepping past it, or below the
    // smallest, leaves the text as it is.
    QTest::newRow("top_of_range") << "9223372036854775807" << 1 << "."
                                  << "9223372036854775807";
    QTest::newRow("bottom_of_range") << "-9223372036854775808" << -1 << "."
                                     << "-9223372036854775808";
    // Text already outside that range is returned unchanged rather than stepped.
    QTest::newRow("beyond_range_kept") << "-99999999999999999999" << 1 << "."
                                       << "-99999999999999999999";
}

void NumberFieldTest::steppedNumber()
{
    QFETCH(QString, text);
    QFETCH(int, steps);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, expected);
    // The global scope operator is needed because this test method has the same name and would
    // otherwise hide the free function.
    QCOMPARE(::steppedNumber(text, steps, decimalPoint), expected);
}

// Each row pairs a spin field's object name with the key line that comes before its value in the
// saved config text.
void NumberFieldTest::keysAndButtonsStepByOne_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::newRow("Eamount") << "Eamount"
                             << "#TIJD";
    QTest::newRow("EHeadnum") << "EHeadnum"
                              << "#HEADNUM";
}

// Two Down keys must give "-2", so with the default entries these fields start at 0 and accept
// negative values.
void NumberFieldTest::keysAndButtonsStepByOne()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    SetupWindow window(defaultEntries());
    auto *number = window.find<QAbstractSpinBox>(field.toLatin1().constData());
    window.showPageOf(number);
    QTest::keyClick(number, Qt::Key_Down);
    QTest::keyClick(number, Qt::Key_Down);
    QCOMPARE(number->text(), "-2");
    QTest::keyClick(number, Qt::Key_Up);
    QCOMPARE(number->text(), "-1");

    // The up arrow's rectangle is taken from the widget's own style, so the click lands on it
    // under any style; the option describes a spin box with both arrows shown and enabled.
    QStyleOptionSpinBox option;
    option.initFrom(number);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect up = number->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, number);
    // Three clicks from -1 go to 0, then 1, then 2.
    for (int click = 0; click < 3; ++click)
        QTest::mouseClick(number, Qt::LeftButton, {}, up.center());
    QCOMPARE(number->text(), "2");

    // Confirming or leaving the field changes nothing; the text is saved as shown.
    window.type(field.toLatin1().constData(), "+07");
    QTest::keyClick(number, Qt::Key_Return);
    // The window is activated first because a widget only gets focus inside the active window;
    // QTRY_VERIFY keeps checking until focus has arrived.
    window.form().activateWindow();
    number->setFocus();
    QTRY_VERIFY(number->hasFocus());
    // Moving focus to the OK button is the "leaving the field" step; the text must still read
    // "+07" and not a reformatted 7.
    window.find<QWidget>("BTOk1")->setFocus();
    QVERIFY(!number->hasFocus());
    QCOMPARE(number->text(), "+07");
    window.click("BTOk1");
    const std::string saved = SetupWindow::configText();
    // Lines in the saved text end in CRLF, and a value sits on the line right after its key.
    QVERIFY(saved.find(key.toStdString() + "\r\n+07\r\n") != std::string::npos);
}

void NumberFieldTest::typingTakesOnlyNumberCharacters_data()
{
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // Digits, both signs and the point are all let in, even where they do not make a number, as
    // with the trailing "+".
    QTest::newRow("digits_signs_point") << "0"
                                        << "-12.5+"
                                        << "-12.5+";
    // Letters, the blank and the comma are refused, so "1a 2,b3" leaves "123".
    QTest::newRow("letters_and_blanks_refused") << "0"
                                                << "1a 2,b3"
                                                << "123";
    // A word loaded from the config is shown as it is; only new keystrokes are filtered, so typing
    // "x9" adds just "9".
    QTest::newRow("loaded_word_kept") << "abc"
                                      << "x9"
                                      << "abc9";
}

void NumberFieldTest::typingTakesOnlyNumberCharacters()
{
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The sixth entry is the text that Eamount shows, as the comparison below checks.
    SetupWindow window(settingsEntries("", "", "", "TRUE", "Hours", loaded.toStdString(), "0", "TRUE", "FALSE", "FALSE",
                                       "FALSE", "FALSE"));
    auto *number = window.find<QAbstractSpinBox>("Eamount");
    QCOMPARE(number->text(), loaded);
    // window.type replaces the field's text, which suits the rows that start from "0"; the word
    // row needs its loaded text kept.
    if (loaded == "0")
        window.type("Eamount", typed);
    else
        QTest::keyClicks(number, typed); // typed at the end of the loaded text
    QCOMPARE(number->text(), expected);
}

QTEST_MAIN(NumberFieldTest)
#include "NumberFieldTest.moc"
