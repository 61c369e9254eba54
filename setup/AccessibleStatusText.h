#pragma once

#include <QAccessibleWidget>

class QLabel;

// A status line (a label) as a screen reader reads it: a status bar named by its text, which
// it also offers as text. QLabel announces a change of its text as a change of the name, as
// long as the label has no accessible name of its own, so that a status line is spoken as it
// changes; what the line is about is its description.
class AccessibleStatusText
    : public QAccessibleWidget
    , public QAccessibleTextInterface {
public:
    explicit AccessibleStatusText(QLabel *label);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    // The text interface: the whole line, read only, with no caret and no selection.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QString lineText() const;
};
