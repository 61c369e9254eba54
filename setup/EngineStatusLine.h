#pragma once

#include <QWidget>

class QLabel;
class QProcess;
class QPushButton;
class QTimer;

// The filter engine's state on the page "Connection" (EngineState), read again every few
// seconds, and "Stop filter", which runs vorpa-filter --stop: the engine ends within a second
// or two, in the middle of a pass too, and the line says so once it has.
class EngineStatusLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int refreshMs = 2000;

    explicit EngineStatusLine(QWidget *parent = nullptr);

    QLabel *const LEngineState;
    QPushButton *const BTStopFilter;

    // Reads the state now.
    void refresh();

private:
    void stopEngine();

    QTimer *const m_timer;
    QProcess *m_stop = nullptr; // vorpa-filter --stop, while it runs
};
