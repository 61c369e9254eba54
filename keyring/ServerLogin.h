#pragma once

#include "keyring/LoginService.h"
#include "netrc/Netrc.h"

#include <chrono>
#include <functional>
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
    enum class Place {
        Keyring,
        Netrc,
        Nowhere, // neither took it, or no one was there to agree to ~/.netrc
        Declined, // no keyring took it, and the user kept it out of ~/.netrc
    };
    Place place = Place::Nowhere;
    // Why the keyring did not take it (Netrc, Declined), or why neither did (Nowhere).
    QString reason;
};

// Puts a question to the user (netrcStoreQuestion's words) and says whether they agree.
using NetrcConsent = std::function<bool(const QString &question)>;

// Stores the login for host in the keyring. When no keyring takes it, the user is asked (with
// why no keyring took it, and what ~/.netrc is) before it goes into ~/.netrc; without anyone to
// ask, ~/.netrc is not written. Another login for the host in ~/.netrc is replaced only when the
// user agreed to it in that question.
StoredLogin storeServerLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                             std::chrono::milliseconds keyringWait, const NetrcConsent &askForNetrc = {});
