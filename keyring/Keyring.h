#pragma once

#include "keyring/LoginService.h"
#include "netrc/Netrc.h"

#include <chrono>
#include <functional>

// The desktop's keyring (the Secret Service, as GNOME's keyring offers it, or KWallet), reached
// through QtKeychain. An entry is the service "vorpa:nntp" or "vorpa:smtp" with the host as
// its key, and holds the login and the password as a small JSON object.
//
// The keyring is asked only where a D-Bus session bus is there to ask (DBUS_SESSION_BUS_ADDRESS
// or $XDG_RUNTIME_DIR/bus) and a QCoreApplication runs its event loop: without one, no bus is
// started and nothing is waited for. Every question waits at most `wait`, in a local event
// loop; a keyring that does not answer by then counts as none, and is not asked again by the
// same process with a wait as short or shorter: a run pays one wait, not one for each login it
// looks up, and says so in a notice, while a longer wait (a window that lets the user unlock the
// keyring) still asks it. A locked keyring is asked to unlock (the desktop's prompt); one that stays locked is
// told apart from one without the entry.

enum class KeyringAnswer {
    Found,
    NoEntry, // the keyring answered and holds nothing for the host
    Locked, // the keyring holds an entry for the host and stayed locked: its unlock prompt was dismissed
    NoKeyring, // no keyring answered: no session bus, no service on it, an error, or no answer in time
};

struct KeyringLookup {
    KeyringAnswer answer = KeyringAnswer::NoKeyring;
    NetrcLogin login;
    // Why no keyring answered or it stayed locked, in words for the user.
    QString error;
};

// How long a program without a user at the screen waits for the keyring.
inline constexpr std::chrono::milliseconds unattendedKeyringWait{10000};

// Whether a session bus is there for the keyring.
bool sessionBusPresent();

// Where the keyring's notices go: that it did not answer (once a process), that it stayed
// locked, or failed. Each is a line in words for the user; by default it goes to standard
// error as "PROGRAM: warning: LINE".
void setKeyringNotice(std::function<void(const QString &line)> notice);

// The entry for host. Its password goes into the login without a copy left on the way:
// wipeSecret(lookup.login.password) leaves none in the process.
KeyringLookup readKeyringLogin(LoginService service, const QString &host, std::chrono::milliseconds wait);

// What became of a login given to the keyring.
struct KeyringStore {
    // Empty when the keyring stored it; else why it did not, in words for the user.
    QString error;
    // The keyring answered and did not take it (no default collection, a locked one, an error
    // of its own), as opposed to no keyring answering at all.
    bool answered = false;
};

// Stores the login for host.
KeyringStore writeKeyringLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                               std::chrono::milliseconds wait);
