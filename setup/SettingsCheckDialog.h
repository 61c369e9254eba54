#pragma once

#include "enginefiles/ServerCertificate.h"

#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;

// "Test settings": the window's settings as they stand (not yet saved) are tried by the
// engine, `vorpa-filter --check FILE`, run as a child process; its steps show here as they
// come, one a row, and the last line says whether all passed. The engine's own limits bound
// every wait. Cancel (or closing the dialog) ends the check; the settings file lives in a
// temporary folder of the dialog's and goes with it. The setup program links no news or mail
// code: every server is reached by the engine.
//
// A certificate the engine did not trust (its line, ServerCertificate.h) is shown in words under
// the steps. One distrusted for its issuer alone (self-signed, a private authority) is offered
// for trust: "Trust this certificate" keeps it for that server in vorpa-trust.txt of the
// working directory (the data folder, TrustedCertificates.h) and runs the check again. One for
// another name, or out of its dates, is shown with why it cannot be trusted, and no button.
class SettingsCheckDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsCheckDialog(QWidget *parent);
    ~SettingsCheckDialog() override;

    // Where the settings to check are to be written, before start().
    QString settingsFile() const;
    // Runs `program --check settingsFile()`.
    void start(const QString &program);
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    QListWidget *const LCheckSteps;
    QLabel *const LCheckResult;
    QLabel *const LCertificate;
    QPushButton *const BtTrustCertificate;
    QDialogButtonBox *const buttons;

    void reject() override;

private:
    void readSteps();
    void finished(int exitCode, QProcess::ExitStatus status);
    void failedToStart();
    void showResult(const QString &text);
    void showCertificate(const ServerCertificate &certificate);
    void trustCertificate();

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_partialLine;
    QString m_program;
    std::optional<ServerCertificate> m_certificate; // the first one not trusted, of this run
};
