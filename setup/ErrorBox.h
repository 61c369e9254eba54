#pragma once

#include <exception>

class QWidget;

// Shows an error the way every command reports one: its message and a full stop, captioned with
// the application title, with the stop icon and an OK button. Returns when the user closed it.
void showErrorBox(QWidget *parent, const std::exception &error);

// Runs a command of the window; an error raised under it ends the command and is shown in the
// error box, after which the event loop goes on.
template <typename Command>
void runCommand(QWidget *parent, Command &&command)
{
    try {
        command();
    } catch (const std::exception &error) {
        showErrorBox(parent, error);
    }
}
