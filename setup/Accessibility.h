#pragma once

class QLabel;
class QString;

// What a screen reader reads of the window beyond Qt's own: a drop-down by its name (Qt 6.4
// names it after its current value on Linux, and ignores the accessible name set on it), and
// status lines whose text is read as text and spoken when it changes.
namespace Accessibility {

// Puts the window's own accessibility interfaces before Qt's; more calls change nothing.
void install();

// Makes label a status line: read by its text, as a status bar whose text a screen reader can
// read on demand, and announced whenever its text changes. description says what it is.
void markAsStatus(QLabel *label, const QString &description);

} // namespace Accessibility
