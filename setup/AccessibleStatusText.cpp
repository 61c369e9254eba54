/*
 * Shows a QLabel as a read-only status bar whose name is the label's current text. interface_cast
 * hands out this same object as its text interface, which reads that text afresh on each call.
 * Caret, selection and geometry calls answer empty or zero and ignore changes.
 */
#include "setup/AccessibleStatusText.h"

#include <QLabel>

AccessibleStatusText::AccessibleStatusText(QLabel *label)
    : QAccessibleWidget(label, QAccessible::StatusBar)
{
}

QString AccessibleStatusText::lineText() const
{
    return static_cast<const QLabel *>(widget())->text();
}

void *AccessibleStatusText::interface_cast(QAccessible::InterfaceType type)
{
    // The text interface is a second base class, so the pointer is cast to it to give that base's
    // address.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleStatusText::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name)
        return lineText();
    return QAccessibleWidget::text(kind);
}

QString AccessibleStatusText::text(int startOffset, int endOffset) const
{
    // mid takes a length: offsets 2 and 5 over "Ready now" give "ady".
    return lineText().mid(startOffset, endOffset - startOffset);
}

int AccessibleStatusText::characterCount() const
{
    return int(lineText().size());
}

void AccessibleStatusText::selection(int /*selectionIndex*/, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int AccessibleStatusText::selectionCount() const
{
    return 0;
}

void AccessibleStatusText::addSelection(int /*startOffset*/, int /*endOffset*/)
{
}

void AccessibleStatusText::removeSelection(int /*selectionIndex*/)
{
}

void AccessibleStatusText::setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/)
{
}

int AccessibleStatusText::cursorPosition() const
{
    return 0;
}

void AccessibleStatusText::setCursorPosition(int /*position*/)
{
}

QRect AccessibleStatusText::characterRect(int /*offset*/) const
{
    return {};
}

int AccessibleStatusText::offsetAtPoint(const QPoint & /*point*/) const
{
    // -1 says that no character lies at any point.
    return -1;
}

void AccessibleStatusText::scrollToSubstring(int /*startIndex*/, int /*endIndex*/)
{
}

QString AccessibleStatusText::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One run without attributes over the whole line.
    *startOffset = offset < 0 ? -1 : 0;
    *endOffset = offset < 0 ? -1 : characterCount();
    return {};
}
