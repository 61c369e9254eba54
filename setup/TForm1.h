#pragma once

#include "config/Tgrouplist.h"
#include "setup/FormControls.h"

#include <QWidget>

class ConnectionPage;
class FiltersPage;
class InfoPage;
class NewsgroupsPage;
class OptionsPage;
class QTabWidget;

// The setup window: every setting of the filter engine on five pages, filled from config.txt
// when the window is created and written back by "Close". The program has one, Form1.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate; errors are shown in the error box before the
    // window appears.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

protected:
    // A change of the controls' layout (a text that wraps over more lines) makes the window
    // grow as needed, so that no text is cut off.
    bool event(QEvent *event) override;

private:
    void FormCreate();

    // Closing
    void BTOk1Click();
    // config.txt, and the options of vorpa.ini.
    void saveSettings();
    void BTCancel1Click();

    // Connection
    void BTStartFilterClick();
    // True when the program could be started.
    bool RunProgram(const QString &file, const QString &directory);
    void startEngine();
    // Tries the servers with the settings as they stand, without saving them.
    void BtTestSettingsClick();

    // Newsgroups
    void BTAddNewsgroupClick();
    // What "Add group" does with a name: checked, then added to the list.
    void addNewsgroup(const std::string &name);
    void BTBrowseGroupsClick();
    void LCurrentGroupsClick();
    void BTDeleteGroupClick();

    // Filters
    void BtAddGfilterClick();
    void BtDelGfilterClick();
    void CCurrentGroupChange();
    void BtAddSfilterClick();
    void BtDelSfilterClick();

    // Options
    void RFullHeaderClick();
    void BtLogClick();

    void connectCommands();
    void connectKeys();
    void centreOnScreen();
    // Makes the window tall enough for the wrapped texts at its width, when it is not.
    void growToContents();

    // Pages
    QTabWidget *const MyNotebook;
    ConnectionPage *const m_connection;
    NewsgroupsPage *const m_newsgroups;
    FiltersPage *const m_filters;
    OptionsPage *const m_options;
    InfoPage *const m_info;

    // What the newsgroup list and the configuration file see of the window
    FormControls m_controls;
    Tgrouplist grouplist;
};
