/*
 * Presents a QComboBox to screen readers. Its name is the box's accessible name, or else the text
 * of the label whose buddy it is, and its value is the current text. Counting, fetching and
 * indexing children all go through one private list: the popup view first, then the line edit of
 * an editable box. The show-menu and press actions both open the popup.
 */
#include "setup/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// The text of the label that names widget (whose buddy it is), without its mnemonic marks and
// the spaces around it.
QString labelText(const QWidget *widget)
{
    // A box without a parent has no sibling labels to search, so its name is empty.
    if (!widget->parentWidget())
        return {};
    for (const QLabel *label : widget->parentWidget()->findChildren<QLabel *>()) {
        if (label->buddy() == widget) {
            QString text = label->text();
            // Removes each & that is not followed by another &: "&Server" becomes "Server", and in
            // "A&&B" only the second & goes, leaving "A&B".
            text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return text.trimmed();
        }
    }
    return {};
}

} // namespace

AccessibleComboBox::AccessibleComboBox(QComboBox *box)
    : QAccessibleWidget(box, QAccessible::ComboBox)
{
}

QComboBox *AccessibleComboBox::box() const
{
    return static_cast<QComboBox *>(widget());
}

QString AccessibleComboBox::text(QAccessible::Text kind) const
{
    switch (kind) {
    case QAccessible::Name:
        return box()->accessibleName().isEmpty() ? labelText(box()) : box()->accessibleName();
    case QAccessible::Value:
        return box()->currentText();
    default:
        return QAccessibleWidget::text(kind);
    }
}

QList<QObject *> AccessibleComboBox::children() const
{
    QList<QObject *> parts{box()->view()};
    if (QLineEdit *field = box()->lineEdit())
        parts.append(field);
    return parts;
}

int AccessibleComboBox::childCount() const
{
    return int(children().size());
}

QAccessibleInterface *AccessibleComboBox::child(int index) const
{
    const QList<QObject *> parts = children();
    if (index < 0 || index >= parts.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(parts[index]);
}

int AccessibleComboBox::indexOfChild(const QAccessibleInterface *child) const
{
    // Looks up the child's object in the list, so null or an interface from outside this box gives
    // -1.
    return child ? int(children().indexOf(child->object())) : -1;
}

QStringList AccessibleComboBox::actionNames() const
{
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void AccessibleComboBox::doAction(const QString &actionName)
{
    if (actionName == showMenuAction() || actionName == pressAction()) {
        box()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
