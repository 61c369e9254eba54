/*
 * Runs the engine's check on settings written into the dialog's temporary folder and shows its
 * output as it arrives. start launches the child with --check and the file. readSteps turns each
 * complete output line into a row and picks out the first certificate line. finished adds any
 * unterminated tail and maps the exit status to a closing sentence, swapping Cancel for Close.
 * Trusting a shown certificate stores it, kills any running check and starts the same program
 * again on the same file.
 */
#include "setup/SettingsCheckDialog.h"

#include "enginefiles/TrustedCertificates.h"
#include "setup/Named.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// vorpa-filter --check's exit status.
enum CheckStatus {
    // Any status other than these three falls to the last branch of finished, which shows the
    // number.
    AllPassed = 0,
    StepFailed = 1,
    FileUnreadable = 2,
};

// How long a cancelled check may take to end before it is killed.
constexpr int endWaitMs = 2000;

} // namespace

SettingsCheckDialog::SettingsCheckDialog(QWidget *parent)
    : QDialog(parent)
    , LCheckSteps(named<QListWidget>("LCheckSteps"))
    , LCheckResult(named<QLabel>("LCheckResult", QStringLiteral("Testing the settings...")))
    , LCertificate(named<QLabel>("LCertificate"))
    , BtTrustCertificate(named<QPushButton>("BtTrustCertificate", QStringLiteral("&Trust this certificate")))
    , buttons(new QDialogButtonBox(QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("SettingsCheckDialog"));
    setWindowTitle(QStringLiteral("Test settings"));
    LCheckSteps->setAccessibleName(QStringLiteral("Steps of the test"));
    LCheckSteps->setMinimumSize(520, 220);
    // A step is read whole: a long one wraps at a word, never ends in "...".
    LCheckSteps->setWordWrap(true);
    LCheckSteps->setTextElideMode(Qt::ElideNone);
    LCheckSteps->setResizeMode(QListView::Adjust);
    LCheckResult->setWordWrap(true);
    LCertificate->setWordWrap(true);
    LCertificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LCertificate->setAccessibleName(QStringLiteral("The server's certificate"));
    LCertificate->hide();
    BtTrustCertificate->setAutoDefault(false);
    BtTrustCertificate->hide();
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QObject::connect(BtTrustCertificate, &QPushButton::clicked, this, &SettingsCheckDialog::trustCertificate);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LCheckSteps);
    layout->addWidget(LCertificate);
    layout->addWidget(BtTrustCertificate, 0, Qt::AlignLeft);
    layout->addWidget(LCheckResult);
    layout->addWidget(buttons);

    // Separate channels keep standard error out of readAllStandardOutput, so only step lines reach
    // the list.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The engine's standard error holds its log lines (a warning about ~/.netrc): not steps.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SettingsCheckDialog::readSteps);
    connect(&m_process, &QProcess::finished, this, &SettingsCheckDialog::finished);
    // FailedToStart is the error after which QProcess emits no finished signal, so it needs its
    // own message. A crash still ends in finished.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart();
    });
}

SettingsCheckDialog::~SettingsCheckDialog()
{
    // This is disconnected first, so killing the child cannot call readSteps or finished on a
    // dialog that is being destroyed.
    disconnect(&m_process, nullptr, this, nullptr);
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(endWaitMs);
    }
}

QString SettingsCheckDialog::settingsFile() const
{
    // The file lies in m_folder, so it goes away along with the dialog's temporary folder.
    return m_folder.filePath(QStringLiteral("settings.txt"));
}

void SettingsCheckDialog::start(const QString &program)
{
    m_program = program;
    // A new run shows the first distrusted certificate it reports, even one the previous run
    // already showed.
    m_certificate.reset();
    LCertificate->hide();
    BtTrustCertificate->hide();
    m_process.start(program, {QStringLiteral("--check"), settingsFile()});
}

void SettingsCheckDialog::readSteps()
{
    // Output arrives in chunks cut at any point, so bytes after the last newline wait in
    // m_partialLine. Example: "Conn" and then "ected\nTLS" give the row "Connected" and keep
    // "TLS".
    m_partialLine += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QString step = QString::fromLocal8Bit(m_partialLine.left(end));
        LCheckSteps->addItem(step);
        m_partialLine.remove(0, end + 1);
        // Only the first certificate line of a run is shown. Later ones stay as plain rows.
        if (const std::optional<ServerCertificate> certificate = ServerCertificate::fromLine(step);
            certificate && !m_certificate)
            showCertificate(*certificate);
    }
    LCheckSteps->scrollToBottom();
}

void SettingsCheckDialog::finished(int exitCode, QProcess::ExitStatus status)
{
    // Drains output that arrived with the end, then adds a last line that had no newline.
    readSteps();
    if (!m_partialLine.isEmpty())
        LCheckSteps->addItem(QString::fromLocal8Bit(std::exchange(m_partialLine, {})));
    // A crash or kill gives no meaningful exit code, so it is checked before the statuses are.
    if (status != QProcess::NormalExit)
        showResult(QStringLiteral("The test ended unexpectedly."));
    else if (exitCode == AllPassed)
        showResult(QStringLiteral("Every step passed: the filter can work with these settings."));
    else if (exitCode == StepFailed)
        showResult(QStringLiteral("A step failed: the lines above say which, and why."));
    else if (exitCode == FileUnreadable)
        showResult(QStringLiteral("The settings could not be tested: the lines above say why."));
    else
        showResult(QStringLiteral("The filter engine does not know this test (exit status %1).").arg(exitCode));
}

void SettingsCheckDialog::failedToStart()
{
    // Through showResult, a failed start leaves the dialog in the same finished state that
    // finished would.
    showResult(QStringLiteral("The filter engine could not be started: %1").arg(m_process.errorString()));
}

void SettingsCheckDialog::showResult(const QString &text)
{
    LCheckResult->setText(text);
    // Cancel is replaced: once the child has ended, the only step left is closing.
    buttons->setStandardButtons(QDialogButtonBox::Close);
    // Return closes the finished test, wherever the focus was.
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setDefault(true);
    close->setFocus(Qt::OtherFocusReason);
}

void SettingsCheckDialog::showCertificate(const ServerCertificate &certificate)
{
    m_certificate = certificate;
    const QLocale locale;
    // The host and port are filled first, then the remaining six markers in order.
    QString text = QStringLiteral("The certificate of %1:%2 is not trusted: %3.\nFor: %4\nIssued by: %5\n"
                                  "Valid from %6 until %7\nSHA-256 fingerprint: %8")
                       .arg(certificate.host)
                       .arg(certificate.port)
                       .arg(certificate.reasonWords(), certificate.subject, certificate.issuer,
                            locale.toString(certificate.validFrom.date(), QLocale::ShortFormat),
                            locale.toString(certificate.validUntil.date(), QLocale::ShortFormat),
                            certificate.fingerprint());
    // Only a trustable certificate gets the button. Any other says why through failure().
    if (certificate.trustable())
        text += QStringLiteral("\nTrust it only if the server's administrator gives you the same fingerprint.");
    else
        text += QStringLiteral("\nIt cannot be trusted here: %1.").arg(certificate.failure());
    LCertificate->setText(text);
    LCertificate->show();
    BtTrustCertificate->setVisible(certificate.trustable());
}

void SettingsCheckDialog::trustCertificate()
{
    // There is nothing to keep before a certificate line has been read.
    if (!m_certificate)
        return;
    // On failure, the running check and its rows are left as they are.
    if (const std::optional<QString> failure = trustForItsServer(*m_certificate, QDir::currentPath())) {
        LCheckResult->setText(QStringLiteral("The certificate could not be kept: %1").arg(*failure));
        return;
    }
    // A check still running goes on without the trust: it starts again with it.
    if (running()) {
        // The child is killed rather than terminated, because its outcome no longer matters once
        // the check restarts.
        m_process.kill();
        m_process.waitForFinished(endWaitMs);
    }
    // The rows and the result are reset, and Cancel comes back, since showResult may have swapped
    // it for Close.
    LCheckSteps->clear();
    LCheckResult->setText(QStringLiteral("Testing the settings..."));
    buttons->setStandardButtons(QDialogButtonBox::Cancel);
    // start clears m_certificate, so the new run can show a certificate again. The settings file
    // is reused without being rewritten.
    start(m_program);
}

void SettingsCheckDialog::reject()
{
    // This is disconnected before the child ends, so finished writes no result into a dialog that
    // is closing.
    if (running()) {
        disconnect(&m_process, nullptr, this, nullptr);
        // terminate asks the child to stop. kill follows only if it has not ended within
        // endWaitMs.
        m_process.terminate();
        if (!m_process.waitForFinished(endWaitMs))
            m_process.kill();
    }
    QDialog::reject();
}
