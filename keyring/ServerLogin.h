#pragma once

#include "keyring/LoginService.h"
#include "netrc/Netrc.h"

#include <chrono>
#include <optional>

// A server's login, where the news client, the mail senders and the setup window keep it: the
// desktop's keyring first, ~/.netrc when no keyring answers.

// The login for host: the keyring's entry when the keyring has one; when it has none, stayed
// locked or none answers, the ~/.netrc entry for host (or its default entry), as
// findNetrcLogin finds it. With a user, only a login of that user: a keyring entry for another
// user of the same server does not hide the ~/.netrc entry that names the user. The caller
// wipes the password (wipeSecret) once it has served; no other copy is left.
std::optional<NetrcLogin> findServerLogin(LoginService service, const QString &host,
                                          std::chrono::milliseconds keyringWait, const QString &user = {});

struct StoredLogin {
    enum class Place { Keyring, Netrc, Nowhere };
    Place place = Place::Nowhere;
    // Why the keyring did not take it (Netrc), or why neither did (Nowhere).
    QString reason;
};

// Stores the login for host in the keyring, or in ~/.netrc when no keyring takes it.
StoredLogin storeServerLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                             std::chrono::milliseconds keyringWait);
