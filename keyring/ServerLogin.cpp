/*
 * Finds and stores a server's login, with the keyring first and ~/.netrc as the fallback. A lookup
 * takes the keyring's entry only when it was Found and fits the requested user; otherwise the
 * ~/.netrc lookup decides. Storing reaches ~/.netrc only when the keyring reports an error, a
 * consent callback exists, planNetrcLogin succeeds and the user agrees. Each outcome returns a
 * Place, and the keyring's reason stays in front of any later error.
 */
#include "keyring/ServerLogin.h"

#include "keyring/Keyring.h"
#include "netrc/NetrcWriter.h"

std::optional<NetrcLogin> findServerLogin(LoginService service, const QString &host,
                                          std::chrono::milliseconds keyringWait, const QString &user)
{
    KeyringLookup lookup = readKeyringLogin(service, host, keyringWait);
    if (lookup.answer == KeyringAnswer::Found) {
        if (user.isEmpty() || lookup.login.login == user)
            return std::move(lookup.login);
        // A keyring login for another user is wiped before the ~/.netrc search, so its password
        // does not stay in memory.
        wipeSecret(lookup.login.password);
    }
    return findNetrcLogin(host, user);
}

StoredLogin storeServerLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                             std::chrono::milliseconds keyringWait, const NetrcConsent &askForNetrc)
{
    const KeyringStore keyring = writeKeyringLogin(service, host, login, password, keyringWait);
    const QString &keyringError = keyring.error;
    if (keyringError.isEmpty())
        return {StoredLogin::Place::Keyring, {}};
    // An empty NetrcConsent means no one can agree, so ~/.netrc is left untouched.
    if (!askForNetrc) {
        return {StoredLogin::Place::Nowhere,
                keyringError + QStringLiteral("; ~/.netrc is written only when the user agrees")};
    }
    const NetrcStorePlan plan = planNetrcLogin(host, login);
    if (!plan.error.isEmpty())
        return {StoredLogin::Place::Nowhere, keyringError + QStringLiteral("; ") + plan.error};
    const QString question = (keyring.answered
                                  ? QStringLiteral("The keyring answered but did not take the login (%1).\n\n")
                                  : QStringLiteral("No keyring answered (%1).\n\n"))
                                 .arg(keyringError)
                             + netrcStoreQuestion(host, plan);
    if (!askForNetrc(question))
        return {StoredLogin::Place::Declined, keyringError};
    // The login the plan found for the host, or an empty string, is passed on, so storeNetrcLogin
    // handles the login the question named.
    const QString netrcError = storeNetrcLogin(host, login, password, plan.otherLogin.value_or(QString()));
    if (netrcError.isEmpty())
        return {StoredLogin::Place::Netrc, keyringError};
    return {StoredLogin::Place::Nowhere, keyringError + QStringLiteral("; ") + netrcError};
}
