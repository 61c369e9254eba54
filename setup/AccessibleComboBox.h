#pragma once

#include <QAccessibleWidget>

class QComboBox;

// A drop-down as a screen reader reads it: named after its accessible name, or else its label
// (the label whose buddy it is), with its current text as its value; its list and, when it is
// editable, its text field are its children. Pressing it opens the list.
class AccessibleComboBox : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(QComboBox *box);

    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    QComboBox *box() const;
    // The list, then the text field of an editable box.
    QList<QObject *> children() const;
};
