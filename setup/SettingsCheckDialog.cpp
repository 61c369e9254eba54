#include "setup/SettingsCheckDialog.h"

#include "setup/Named.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// vorpa-filter --check's exit status.
enum CheckStatus {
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
    , buttons(new QDialogButtonBox(QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("SettingsCheckDialog"));
    setWindowTitle(QStringLiteral("Test settings"));
    LCheckSteps->setAccessibleName(QStringLiteral("Steps of the test"));
    LCheckSteps->setMinimumSize(520, 220);
    LCheckResult->setWordWrap(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LCheckSteps);
    layout->addWidget(LCheckResult);
    layout->addWidget(buttons);

    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The engine's standard error holds its log lines (a warning about ~/.netrc): not steps.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SettingsCheckDialog::readSteps);
    connect(&m_process, &QProcess::finished, this, &SettingsCheckDialog::finished);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart();
    });
}

SettingsCheckDialog::~SettingsCheckDialog()
{
    disconnect(&m_process, nullptr, this, nullptr);
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(endWaitMs);
    }
}

QString SettingsCheckDialog::settingsFile() const
{
    return m_folder.filePath(QStringLiteral("settings.txt"));
}

void SettingsCheckDialog::start(const QString &program)
{
    m_process.start(program, {QStringLiteral("--check"), settingsFile()});
}

void SettingsCheckDialog::readSteps()
{
    m_partialLine += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        LCheckSteps->addItem(QString::fromLocal8Bit(m_partialLine.left(end)));
        m_partialLine.remove(0, end + 1);
    }
    LCheckSteps->scrollToBottom();
}

void SettingsCheckDialog::finished(int exitCode, QProcess::ExitStatus status)
{
    readSteps();
    if (!m_partialLine.isEmpty())
        LCheckSteps->addItem(QString::fromLocal8Bit(std::exchange(m_partialLine, {})));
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
    showResult(QStringLiteral("The filter engine could not be started: %1").arg(m_process.errorString()));
}

void SettingsCheckDialog::showResult(const QString &text)
{
    LCheckResult->setText(text);
    buttons->setStandardButtons(QDialogButtonBox::Close);
    // Return closes the finished test, wherever the focus was.
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setDefault(true);
    close->setFocus(Qt::OtherFocusReason);
}

void SettingsCheckDialog::reject()
{
    if (running()) {
        disconnect(&m_process, nullptr, this, nullptr);
        m_process.terminate();
        if (!m_process.waitForFinished(endWaitMs))
            m_process.kill();
    }
    QDialog::reject();
}
