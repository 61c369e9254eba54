#pragma once

#include "enginefiles/ServerCertificate.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class GroupListFetch;
class GroupListModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// "Browse..." of the page "Newsgroups": the news server's groups from vorpa-groups.txt, with
// the date they were fetched and a "Refresh" that fetches them again (GroupListFetch), a
// search that narrows the list as the user types, and "Add" for the selected groups. A fetch
// that failed says why in whole words; when the server's certificate was not trusted only for
// its issuer (self-signed, a private authority), "Trust this certificate" keeps it for that
// server (TrustedCertificates.h) and fetches again.
class GroupBrowser : public QDialog {
    Q_OBJECT

public:
    // writeSettings: writes the settings the window shows now (saved or not) into the file it
    // is given, as "Close" writes config.txt, so that the engine reaches the server as a pass
    // would: its scheme, port and login included. addGroups: adds the groups as "Add
    // group" does, with its checks.
    GroupBrowser(std::function<void(const std::string &settingsFile)> writeSettings,
                 std::function<void(const QStringList &)> addGroups, QWidget *parent = nullptr);
    ~GroupBrowser() override;

    QLabel *const LGroupList;
    QPushButton *const BtRefreshGroups;
    QPushButton *const BtCancelFetch;
    QLabel *const LFetchProgress;
    QLabel *const LSearchGroups;
    QLineEdit *const ESearchGroups;
    QTreeView *const TServerGroups;
    QPushButton *const BtAddGroups;
    QPushButton *const BtCloseGroups;
    QPushButton *const BtTrustCertificate;

private:
    // Shows vorpa-groups.txt as it is now.
    void loadList();
    void refresh();
    void fetchFinished(const QString &failure);
    void addSelected();
    void updateButtons();
    void trustCertificate();

    std::function<void(const std::string &settingsFile)> m_writeSettings;
    std::function<void(const QStringList &)> m_addGroups;
    GroupListModel *const m_model;
    GroupListFetch *const m_fetch;
    std::optional<ServerCertificate> m_certificate; // not trusted by the last fetch
};
