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
        wipeSecret(lookup.login.password);
    }
    return findNetrcLogin(host, user);
}

StoredLogin storeServerLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                             std::chrono::milliseconds keyringWait)
{
    const QString keyringError = writeKeyringLogin(service, host, login, password, keyringWait);
    if (keyringError.isEmpty())
        return {StoredLogin::Place::Keyring, {}};
    const QString netrcError = storeNetrcLogin(host, login, password);
    if (netrcError.isEmpty())
        return {StoredLogin::Place::Netrc, keyringError};
    return {StoredLogin::Place::Nowhere, keyringError + QStringLiteral("; ") + netrcError};
}
