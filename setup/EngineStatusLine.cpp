/*
 * Shows the filter engine's state in a label. The state is read once at construction and again on
 * each timer tick every refreshMs. Clicking "Stop filter" runs the engine program with --stop.
 * While that stop process exists, the label reads "stopping" and the button stays disabled, even
 * on a refresh. When the process finishes or fails to start, it is released and the state is read
 * again.
 */
#include "setup/EngineStatusLine.h"

#include "setup/Accessibility.h"
#include "setup/EngineProgram.h"
#include "setup/EngineState.h"
#include "setup/Named.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace {

// Enables or disables button; the keyboard focus of a button that is disabled goes to heir
// beside it, not on to the next control of the window, so that the user stays where they were.
void enableKeepingFocus(QPushButton *button, bool enabled, QWidget *heir)
{
    // Focus has to move before the button is disabled, because once disabled Qt would already have
    // sent it on to the next control of the window.
    if (!enabled && button->hasFocus())
        heir->setFocus(Qt::OtherFocusReason);
    button->setEnabled(enabled);
}

} // namespace

EngineStatusLine::EngineStatusLine(QWidget *parent)
    : QWidget(parent)
    , LEngineState(named<QLabel>("LEngineState"))
    , BTStopFilter(named<QPushButton>("BTStopFilter", QStringLiteral("Stop filter")))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("EngineStatusLine"));
    Accessibility::markAsStatus(LEngineState, QStringLiteral("State of the filter engine"));
    LEngineState->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LEngineState->setWordWrap(true);
    BTStopFilter->setAccessibleName(QStringLiteral("Stop the filter engine"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LEngineState, 1);
    layout->addWidget(BTStopFilter);

    connect(BTStopFilter, &QPushButton::clicked, this, &EngineStatusLine::stopEngine);
    m_timer->callOnTimeout(this, &EngineStatusLine::refresh);
    m_timer->start(refreshMs);
    refresh();
}

void EngineStatusLine::refresh()
{
    const EngineState state = EngineState::read();
    LEngineState->setText(state.text(QDateTime::currentDateTime()));
    // A running stop process keeps the button off even while the engine still runs, so a second
    // stop cannot be started from here.
    enableKeepingFocus(BTStopFilter, state.running && !m_stop, LEngineState);
}

void EngineStatusLine::stopEngine()
{
    if (m_stop)
        return;
    m_stop = new QProcess(this);
    // Both ways a stop can end call this. It frees the process with deleteLater because the
    // process is still emitting the signal, then reads the state again.
    const auto done = [this] {
        m_stop->deleteLater();
        m_stop = nullptr;
        refresh();
    };
    connect(m_stop, &QProcess::finished, this, done);
    // A process that fails to start never emits finished, so only that error ends the stop here.
    // After other errors, finished still follows.
    connect(m_stop, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done();
    });
    LEngineState->setText(QStringLiteral("Filter engine: stopping"));
    enableKeepingFocus(BTStopFilter, false, LEngineState);
    m_stop->start(engineProgram(), {QStringLiteral("--stop")});
}
