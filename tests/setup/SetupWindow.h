#pragma once

#include "setup/TForm1.h"
#include "tests/setup/ErrorBoxes.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

// A control of the window by its name; a missing one ends the test run.
template <typename Widget>
Widget *control(const QWidget &form, const char *name)
{
    auto *widget = form.findChild<Widget *>(QLatin1String(name));
    if (!widget)
        qFatal("the window has no control %s of the expected kind", name);
    return widget;
}

// The items of a list box or of a drop-down box, in order.
QStringList itemTexts(const QListWidget *list);
QStringList itemTexts(const QComboBox *combo);

// Lines joined as config.txt and logfile.txt hold them, each ending with CR LF.
std::string crlfLines(std::initializer_list<std::string_view> lines);

// The twelve settings entries with the given values, in the order the window writes them.
std::string settingsEntries(std::string_view news, std::string_view smtp, std::string_view email,
                            std::string_view connectAtStart, std::string_view unit, std::string_view amount,
                            std::string_view headnum, std::string_view fullHeader, std::string_view subject,
                            std::string_view sender, std::string_view organization, std::string_view caseSensitive);

// The entries the window writes for its built-in settings.
std::string defaultEntries();

// The setup window as the program runs it, in a working directory of its own that holds the
// given config.txt and vorpa.ini (none when absent), with every error box read and closed.
class SetupWindow {
public:
    explicit SetupWindow(const std::optional<std::string> &config = std::nullopt,
                         const std::optional<std::string> &ini = std::nullopt);

    TForm1 &form() { return *m_form; }

    template <typename Widget>
    Widget *find(const char *name)
    {
        return control<Widget>(*m_form, name);
    }

    // Brings the page holding the control to the front, as the user does before using it.
    void showPageOf(QWidget *widget);
    // Clicks a button or a check box.
    void click(const char *buttonName);
    // Clicks an item of a list box.
    void select(const char *listName, int row);
    // Replaces the text of a field by typing, as the user does: select all, then type.
    void type(const char *fieldName, const QString &text);
    // Gives the control the keyboard focus, in the active window, as a click or Tab would.
    void focus(const char *name);
    // Presses a key where the keyboard focus is.
    void press(Qt::Key key);

    static std::string configText() { return TempDir::readFile("config.txt"); }

    TempDir dir;
    ErrorBoxes errors;

private:
    std::unique_ptr<TForm1> m_form;
};
