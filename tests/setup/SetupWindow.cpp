/*
 * Drives the setup form from tests the way a user would: each action first brings the tab holding
 * the named control to the front, then sends real mouse clicks or key events instead of setting
 * values directly. The free helpers read the items of list and drop-down boxes and build config
 * text as CR LF lines. settingsEntries lays out the twelve tagged entries, and defaultEntries
 * fills them with the built-in values. A SetupWindow writes any given config.txt and vorpa.ini
 * before it creates the form, and ends the run if the window is never exposed.
 */
#include "tests/setup/SetupWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int index = 0; index < combo->count(); ++index)
        texts.append(combo->itemText(index));
    return texts;
}

std::string crlfLines(std::initializer_list<std::string_view> lines)
{
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string settingsEntries(std::string_view news, std::string_view smtp, std::string_view email,
                            std::string_view connectAtStart, std::string_view unit, std::string_view amount,
                            std::string_view headnum, std::string_view fullHeader, std::string_view subject,
                            std::string_view sender, std::string_view organization, std::string_view caseSensitive)
{
    // Each tag is followed by its value and an empty line, so an empty value still gives two
    // lines; for example, an empty news value yields "#NNTP\r\n\r\n\r\n".
    return crlfLines(
        {"#NNTP",       news,           "", "#SMTP",     smtp,         "", "#EMAIL",       email,         "",
         "#CONSTART",   connectAtStart, "", "#EENHEID",  unit,         "", "#TIJD",        amount,        "",
         "#HEADNUM",    headnum,        "", "#FULLHEAD", fullHeader,   "", "#HEADSUBJECT", subject,       "",
         "#HEADSENDER", sender,         "", "#HEADORG",  organization, "", "#HAEDCASE",    caseSensitive, ""});
}

std::string defaultEntries()
{
    return settingsEntries("", "", "", "TRUE", "Hours", "0", "0", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE");
}

SetupWindow::SetupWindow(const std::optional<std::string> &config, const std::optional<std::string> &ini)
{
    // Both files are written before the form is created, so they already exist when it starts.
    if (config)
        TempDir::writeFile("config.txt", *config);
    if (ini)
        TempDir::writeFile("vorpa.ini", *ini);
    m_form = std::make_unique<TForm1>();
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        qFatal("the setup window was not shown");
}

void SetupWindow::showPageOf(QWidget *widget)
{
    auto *notebook = find<QTabWidget>("MyNotebook");
    // The page whose widget contains the control becomes current; a control on no page leaves the
    // current tab unchanged.
    for (int page = 0; page < notebook->count(); ++page) {
        if (notebook->widget(page)->isAncestorOf(widget))
            notebook->setCurrentIndex(page);
    }
}

void SetupWindow::click(const char *buttonName)
{
    auto *button = find<QAbstractButton>(buttonName);
    showPageOf(button);
    // Near the left edge: a check box answers on its box and its text, not on the space beside.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

void SetupWindow::select(const char *listName, int row)
{
    auto *list = find<QListWidget>(listName);
    showPageOf(list);
    // Clicks the centre of the row's rectangle within the viewport, which is where the list takes
    // mouse input; the row must be in range.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void SetupWindow::focus(const char *name)
{
    auto *widget = find<QWidget>(name);
    showPageOf(widget);
    // The form is activated before the focus is set, and the wait ends the run if the control
    // never reports having it.
    m_form->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    if (!QTest::qWaitFor([widget] { return widget->hasFocus(); }))
        qFatal("%s does not take the focus", name);
}

void SetupWindow::press(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        qFatal("no control has the keyboard focus");
    QTest::keyClick(target, key);
}

void SetupWindow::type(const char *fieldName, const QString &text)
{
    auto *field = find<QWidget>(fieldName);
    showPageOf(field);
    // Keys go to the line edit itself, where a drop-down box or a number field keeps its text.
    QWidget *target = field;
    if (auto *combo = qobject_cast<QComboBox *>(field))
        target = combo->lineEdit();
    else if (auto *number = qobject_cast<QAbstractSpinBox *>(field))
        target = number->findChild<QLineEdit *>();
    // Ctrl+A selects the old text, so the first typed character replaces it; with empty text,
    // Delete clears the selection instead.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(target, Qt::Key_Delete);
    // One key a character, as a keyboard (or an input method) delivers any character.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
