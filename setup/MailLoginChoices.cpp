/*
 * Offers three ways to log in to the mail server: password, online account or token command. Each
 * choice has its controls in a section that is usable only while its button is checked.
 * showMailLogin loads the account listing and the saved choice, and stores the accounts, address
 * and server that chosenOffer and showAccountOffer later use, so it must come before them.
 * chosenLogin and chosenOffer read the user's choice back. completeChanged tells the dialog
 * whether OK may be pressed, which is false only for a blank token command.
 */
#include "setup/MailLoginChoices.h"

#include "setup/Named.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

using LoginKind = IniSettings::LoginKind;

// Adds a choice: its button, and under it its controls in a widget of their own, set in as far
// as the button's text, usable while the button is checked.
void addChoice(QVBoxLayout *layout, QRadioButton *choice, std::initializer_list<QWidget *> controls)
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    const QStyle *style = choice->style();
    // The left margin is the indicator's width plus the label spacing, so the controls line up
    // with the button's text.
    column->setContentsMargins(style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth)
                                   + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing),
                               0, 0, 0);
    for (QWidget *control : controls)
        column->addWidget(control);
    // Each section starts disabled. The toggled connection then enables exactly the section of the
    // checked button, and disables it again when another button is checked.
    section->setEnabled(false);
    QObject::connect(choice, &QRadioButton::toggled, section, &QWidget::setEnabled);
    layout->addWidget(choice);
    layout->addWidget(section);
}

} // namespace

MailLoginChoices::MailLoginChoices()
    : RLoginPassword(named<QRadioButton>("RLoginPassword", QStringLiteral("Pass&word")))
    , passwordFields(new QWidget)
    , RLoginOnlineAccount(named<QRadioButton>("RLoginOnlineAccount", QStringLiteral("&Online account")))
    , COnlineAccount(named<QComboBox>("COnlineAccount"))
    , LOnlineAccountNote(named<QLabel>("LOnlineAccountNote"))
    , RUseAccountServer(named<QCheckBox>("RUseAccountServer"))
    , RLoginTokenCommand(named<QRadioButton>("RLoginTokenCommand", QStringLiteral("&Token command")))
    , ETokenCommand(named<QLineEdit>("ETokenCommand"))
    , LTokenCommandHint(named<QLabel>(
          "LTokenCommandHint",
          QStringLiteral("A program that prints an access token, such as a provider's OAuth2 helper: its standard "
                         "output is the token, asked for before each connection.")))
{
    // A QButtonGroup is exclusive by default, so checking one choice unchecks the one before and
    // emits toggled for both.
    auto *choices = new QButtonGroup(this);
    for (QRadioButton *choice : {RLoginPassword, RLoginOnlineAccount, RLoginTokenCommand})
        choices->addButton(choice);
    COnlineAccount->setAccessibleName(QStringLiteral("Online account"));
    // An account that cannot be chosen says why in its item: the box keeps the dialog's width,
    // and its list opens as wide as its widest item.
    constexpr int accountCharacters = 30;
    // The box is sized by 30 characters rather than by its widest item, so a long reason in an
    // item does not widen the dialog.
    COnlineAccount->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    COnlineAccount->setMinimumContentsLength(accountCharacters);
    ETokenCommand->setAccessibleName(QStringLiteral("Token command"));
    ETokenCommand->setPlaceholderText(QStringLiteral("oauth2-helper --account you@example.net"));
    for (QLabel *words : {LOnlineAccountNote, LTokenCommandHint}) {
        words->setWordWrap(true);
        words->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    LOnlineAccountNote->hide();
    // The account's server is used unless the user unticks this. The checkbox stays hidden until
    // showAccountOffer finds a server to offer.
    RUseAccountServer->setChecked(true);
    RUseAccountServer->hide();
    QObject::connect(COnlineAccount, &QComboBox::currentIndexChanged, this, [this] { showAccountOffer(); });
    for (QRadioButton *choice : {RLoginOnlineAccount, RLoginTokenCommand})
        QObject::connect(choice, &QRadioButton::toggled, this, [this] { emit completeChanged(complete()); });
    QObject::connect(ETokenCommand, &QLineEdit::textChanged, this, [this] { emit completeChanged(complete()); });

    // Wide enough for a provider's server and a command line on one line, and the words
    // under them on a few.
    constexpr int widthInCharacters = 56;
    setMinimumWidth(fontMetrics().averageCharWidth() * widthInCharacters);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    addChoice(layout, RLoginPassword, {passwordFields});
    addChoice(layout, RLoginOnlineAccount, {COnlineAccount, LOnlineAccountNote, RUseAccountServer});
    addChoice(layout, RLoginTokenCommand, {ETokenCommand, LTokenCommandHint});
}

void MailLoginChoices::showMailLogin(const IniSettings::MailLogin &login, const OnlineAccountsListing &listing,
                                     const QString &windowAddress, const QString &windowServer)
{
    m_accounts = listing.accounts;
    m_windowAddress = windowAddress;
    m_windowServer = windowServer;
    {
        // Signals are blocked while the list is refilled, so showAccountOffer does not run for
        // each item; it runs once at the end.
        const QSignalBlocker quiet(COnlineAccount);
        COnlineAccount->clear();
        auto *items = qobject_cast<QStandardItemModel *>(COnlineAccount->model());
        for (const OnlineMailAccount &account : m_accounts) {
            const OnlineAccountItem item = onlineAccountItem(account);
            if (item.whyNot.isEmpty()) {
                COnlineAccount->addItem(item.text);
                continue;
            }
            COnlineAccount->addItem(QStringLiteral("%1: %2").arg(item.text, item.whyNot));
            // A QComboBox's default model is a QStandardItemModel; disabling an item keeps it in
            // the list but makes it impossible to choose.
            items->item(COnlineAccount->count() - 1)->setEnabled(false);
        }
        // The open list is made as wide as its widest item, while the closed box keeps its own
        // width.
        COnlineAccount->view()->setMinimumWidth(COnlineAccount->view()->sizeHintForColumn(0));
        const std::optional<std::size_t> shown = preselectedAccount(m_accounts, windowAddress);
        // An index of -1 leaves no account chosen when preselectedAccount finds none.
        COnlineAccount->setCurrentIndex(shown ? int(*shown) : -1);
    }
    const QString unavailable = onlineAccountsUnavailable(listing);
    // This button can still be checked below when vorpa.ini names an online account. chosenOffer
    // and showAccountOffer test isEnabled, so a disabled choice gives no offer.
    RLoginOnlineAccount->setEnabled(unavailable.isEmpty());
    // Without a listing, the words say why; a list none of whose accounts can be chosen says
    // why for each.
    COnlineAccount->setVisible(!m_accounts.empty());
    // The note keeps this reason, because showAccountOffer returns early while the choice is
    // disabled and so does not overwrite it.
    if (!unavailable.isEmpty())
        LOnlineAccountNote->setText(unavailable);
    LOnlineAccountNote->setVisible(!unavailable.isEmpty());
    ETokenCommand->setText(login.oauth2Command);
    // The cursor is set to the start so that a long command shows its beginning.
    ETokenCommand->setCursorPosition(0);
    switch (login.kind) {
    case LoginKind::Password:
        RLoginPassword->setChecked(true);
        break;
    case LoginKind::OnlineAccount:
        RLoginOnlineAccount->setChecked(true);
        break;
    case LoginKind::TokenCommand:
        RLoginTokenCommand->setChecked(true);
        break;
    }
    showAccountOffer();
}

IniSettings::MailLogin MailLoginChoices::chosenLogin() const
{
    IniSettings::MailLogin login;
    // The command is kept, trimmed, whichever choice is checked.
    login.oauth2Command = ETokenCommand->text().trimmed();
    // With Password checked, kind keeps MailLogin's default value.
    if (RLoginOnlineAccount->isChecked())
        login.kind = LoginKind::OnlineAccount;
    else if (RLoginTokenCommand->isChecked())
        login.kind = LoginKind::TokenCommand;
    return login;
}

OnlineAccountOffer MailLoginChoices::chosenOffer() const
{
    const int chosen = COnlineAccount->currentIndex();
    // An empty offer is returned when online account is not the choice, cannot be chosen, or has
    // no account selected.
    if (!RLoginOnlineAccount->isChecked() || !RLoginOnlineAccount->isEnabled() || chosen < 0)
        return {};
    OnlineAccountOffer offer = onlineAccountOffer(m_accounts[std::size_t(chosen)], m_windowAddress, m_windowServer);
    // An unticked box clears the server, so only the address is offered.
    if (!RUseAccountServer->isChecked())
        offer.server.clear();
    return offer;
}

void MailLoginChoices::showAccountOffer()
{
    const int chosen = COnlineAccount->currentIndex();
    if (!RLoginOnlineAccount->isEnabled() || chosen < 0) {
        RUseAccountServer->hide();
        return;
    }
    const OnlineAccountOffer offer = onlineAccountOffer(m_accounts[std::size_t(chosen)], m_windowAddress,
                                                        m_windowServer);
    // The engine finds the account by the sender's address: it must be the account's.
    LOnlineAccountNote->setText(
        QStringLiteral("Your e-mail address will become the account's: %1.").arg(offer.address));
    // This replaces the note's text. The note is shown only when the offer has an address to set.
    LOnlineAccountNote->setVisible(!offer.address.isEmpty());
    RUseAccountServer->setText(QStringLiteral("Use the account's mail server %1").arg(offer.server));
    RUseAccountServer->setVisible(!offer.server.isEmpty());
}

bool MailLoginChoices::complete() const
{
    // The login is incomplete only when the token command is chosen and its command is blank after
    // trimming.
    return !RLoginTokenCommand->isChecked() || !ETokenCommand->text().trimmed().isEmpty();
}
