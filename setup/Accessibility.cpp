#include "setup/Accessibility.h"

#include "setup/AccessibleComboBox.h"
#include "setup/AccessibleStatusText.h"

#include <QComboBox>
#include <QLabel>

namespace {

// The property that marks a label as a status line.
constexpr const char *statusProperty = "vorpaStatusLine";

// Asked before Qt's own factory (the last installed is asked first), for each class of an
// object from the most derived up: answers for what it knows, and leaves the rest to Qt.
QAccessibleInterface *windowInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QComboBox"))
        return new AccessibleComboBox(static_cast<QComboBox *>(object));
    if (className == QLatin1String("QLabel") && object->property(statusProperty).toBool())
        return new AccessibleStatusText(static_cast<QLabel *>(object));
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    QAccessible::installFactory(windowInterface);
}

void Accessibility::markAsStatus(QLabel *label, const QString &description)
{
    label->setProperty(statusProperty, true);
    label->setAccessibleDescription(description);
}
