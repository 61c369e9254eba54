#pragma once

#include "keyring/LoginService.h"
#include "netrc/Netrc.h"

#include <chrono>
#include <optional>

// A server's login, where the news client, the mail senders and the setup window keep it: the
// desktop's keyring first, ~/.netrc when no keyring answers.

// The login for host: the keyring's entry when the keyring has one; when it has none or none
// answers, the ~/.netrc entry for host (or its default entry), as findNetrcLogin finds it.
std::optional<NetrcLogin> findServerLogin(LoginService service, const QString &host,
                                          std::chrono::milliseconds keyringWait);

struct StoredLogin {
    enum class Place { Keyring, Netrc, Nowhere };
    Place place = Place::Nowhere;
    // Why the keyring did not take it (Netrc), or why neither did (Nowhere).
    QString reason;
};

// Stores the login for host in the keyring, or in ~/.netrc when no keyring takes it.
StoredLogin storeServerLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                             std::chrono::milliseconds keyringWait);
