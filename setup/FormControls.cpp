/*
 * Lets the newsgroup list and the configuration file read and set the setup window's controls
 * through the GroupControls and SettingsControls enumerations, without knowing the four pages that
 * hold them. Each call goes through widget(), which maps a control to its page member, then
 * through the helpers here, which treat text fields, editable drop-down boxes and NumberFields
 * alike through their QLineEdit. Texts pass through fromAnsi on the way in and ansiText on the way
 * out. The two server fields are split between a security drop-down and an address. A loaded value
 * too long for its field is held in m_overlong and reported through takeLoadNotices.
 */
#include "setup/FormControls.h"

#include "config/AnsiText.h"
#include "config/SettingKeys.h"
#include "setup/ConnectionPage.h"
#include "setup/FiltersPage.h"
#include "setup/NewsgroupsPage.h"
#include "setup/NumberField.h"
#include "setup/OptionsPage.h"
#include "setup/ServerSecurity.h"
#include "setup/WidgetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using G = GroupControls::Control;
using S = SettingsControls::Control;

namespace {

// The line edit in which a text field, number field or editable drop-down box holds its text.
QLineEdit *lineEditOf(QWidget *widget)
{
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return field;
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->lineEdit();
    return qobject_cast<NumberField *>(widget)->textField();
}

// The setting key of a control, looked up in settingKeys; a value is only kept whole for controls
// listed there, so falling through the loop is treated as impossible.
const char *keyOf(S control)
{
    for (const SettingKey &setting : settingKeys) {
        if (setting.control == control)
            return setting.key;
    }
    Q_UNREACHABLE();
}

// The text of a text field, number field or editable drop-down box, as it holds it: what a
// field displays has control characters as blanks.
QString textOf(QWidget *widget)
{
    return lineEditOf(widget)->text();
}

// The combo branch sets the current index first and the edit text last, so the field ends up
// holding exactly the text even when no item matches it.
void setTextOf(QWidget *widget, const QString &text)
{
    if (auto *field = qobject_cast<QLineEdit *>(widget)) {
        field->setText(text);
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // An item equal to the text becomes the box's current one.
        const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            combo->setCurrentIndex(index);
        combo->setEditText(text);
    } else {
        qobject_cast<NumberField *>(widget)->setText(text);
    }
}

// The server whose text the control holds, for the two server fields.
std::optional<LoginService> serverOf(S control)
{
    if (control == S::ENewsServer)
        return LoginService::News;
    if (control == S::ESMTPserver)
        return LoginService::Mail;
    return std::nullopt;
}

} // namespace

// The pages are held by reference, so they must outlive these controls.
FormControls::FormControls(ConnectionPage &connection, NewsgroupsPage &newsgroups, FiltersPage &filters,
                           OptionsPage &options)
    : m_connection(connection)
    , m_newsgroups(newsgroups)
    , m_filters(filters)
    , m_options(options)
{
}

QWidget *FormControls::widget(G control) const
{
    switch (control) {
    case G::LCurrentGroups:
        return m_newsgroups.LCurrentGroups;
    case G::LGfilters:
        return m_filters.LGfilters;
    case G::LSfilters:
        return m_filters.LSfilters;
    case G::CCurrentGroup:
        return m_filters.CCurrentGroup;
    case G::ENewGroup:
        return m_newsgroups.ENewGroup;
    case G::BTDeleteGroup:
        return m_newsgroups.BTDeleteGroup;
    case G::BtAddSfilter:
        return m_filters.BtAddSfilter;
    case G::BtDelSfilter:
        return m_filters.BtDelSfilter;
    case G::BtDelGfilter:
        return m_filters.BtDelGfilter;
    }
    // Every enumerator returns above; only a value outside the enumeration could reach here.
    Q_UNREACHABLE();
}

QWidget *FormControls::widget(S control) const
{
    switch (control) {
    case S::ENewsServer:
        return m_connection.ENewsServer;
    case S::ESMTPserver:
        return m_connection.ESMTPserver;
    case S::EEmailadres:
        return m_connection.EEmailadres;
    case S::RConnectStartup:
        return m_connection.RConnectStartup;
    case S::CTijdsEenheid:
        return m_connection.CTijdsEenheid;
    case S::Eamount:
        return m_connection.Eamount;
    case S::EHeadnum:
        return m_options.EHeadnum;
    case S::RFullHeader:
        return m_options.RFullHeader;
    case S::RSubject:
        return m_options.RSubject;
    case S::RSender:
        return m_options.RSender;
    case S::ROrganization:
        return m_options.ROrganization;
    case S::RCaseSensitive:
        return m_options.RCaseSensitive;
    }
    Q_UNREACHABLE();
}

void FormControls::setItems(G control, const StringList &items)
{
    QStringList texts;
    texts.reserve(qsizetype(items.size()));
    for (const std::string &item : items)
        texts.append(fromAnsi(item));

    // A group control that is not a drop-down box is taken to be a QListWidget, which has no text
    // of its own to keep.
    if (auto *combo = qobject_cast<QComboBox *>(widget(control))) {
        // The drop-down gets new items; the text stays what it was.
        const QString text = combo->currentText();
        combo->clear();
        combo->addItems(texts);
        setTextOf(combo, text);
    } else {
        auto *list = qobject_cast<QListWidget *>(widget(control));
        list->clear();
        list->addItems(texts);
    }
}

std::string FormControls::text(G control) const
{
    return ansiText(textOf(widget(control)));
}

void FormControls::setText(G control, const std::string &text)
{
    setTextOf(widget(control), fromAnsi(text));
}

void FormControls::setEnabled(G control, bool enabled)
{
    widget(control)->setEnabled(enabled);
}

std::string FormControls::text(S control) const
{
    QWidget *field = widget(control);
    // A value kept whole because its field could not show it wins over the field's empty text, so
    // saving the settings writes it back unchanged.
    const std::string *kept = m_overlong.value(lineEditOf(field));
    std::string text = kept ? *kept : ansiText(textOf(field));
    // For a server field the security drop-down's current choice is joined to the address by
    // serverText, the reverse of what setText does with splitServerText.
    if (const std::optional<LoginService> server = serverOf(control)) {
        const QComboBox *security = m_connection.securityBox(*server);
        text = serverText(*server, ServerSecurity(security->currentData().toInt()), text);
    }
    return text;
}

void FormControls::setText(S control, const std::string &value)
{
    QWidget *field = widget(control);
    QLineEdit *edit = lineEditOf(field);
    // The value kept for the last load is dropped first, so that it never shadows the new one.
    m_overlong.forget(edit);
    std::string text = value;
    // A server's scheme shows as its security choice, and the field shows the address.
    if (const std::optional<LoginService> server = serverOf(control)) {
        SecuredServer secured = splitServerText(*server, value);
        QComboBox *security = m_connection.securityBox(*server);
        security->setCurrentIndex(security->findData(int(secured.security)));
        text = std::move(secured.address);
    }
    const QString shown = fromAnsi(text);
    // When the field cannot show the whole value, it is left empty and the value is kept under the
    // edit with its setting key, for text() to return and for takeLoadNotices to report.
    if (OverlongValues::fits(edit, shown)) {
        setTextOf(field, shown);
        return;
    }
    setTextOf(field, QString());
    m_overlong.keep(edit, keyOf(control), text);
}

bool FormControls::isChecked(S control) const
{
    // The control must be a check box.
    return qobject_cast<const QCheckBox *>(widget(control))->isChecked();
}

void FormControls::setChecked(S control, bool checked)
{
    // A different tick fires the box's change handler, as a click does.
    qobject_cast<QCheckBox *>(widget(control))->setChecked(checked);
}
