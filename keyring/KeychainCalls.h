#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The keyring's own calls live in a module of their own, keychain.so, that the keyring library
// loads (platform/Modules.h) the first time a keyring is there to ask: QtKeychain brings QtDBus,
// libdbus, libsystemd and libgcrypt with it, a megabyte and more of every process that maps them,
// which a program that never asks the keyring (a send without a login, a pass with ~/.netrc)
// should not pay. The module is never unloaded: a job that ends after its wait deletes itself
// later, in the module's code.

inline constexpr const char *keychainModuleName = "keychain.so";

// One job's outcome.
struct KeychainReply {
    enum class Status {
        Done,
        NotFound, // the keyring answered and holds no such entry
        Failed, // the keyring, or the way to it, reported an error
        NoAnswer, // the job did not end within its wait
        Locked, // the keyring holds the entry, and stayed locked: its unlock prompt was dismissed
        NoCollection, // the keyring has no default collection, and none was made (its prompt was dismissed)
    };
    Status status = Status::Failed;
    QByteArray data; // what a read found
    QString error; // the keyring's words for a failure
};

// The module's entry points, by ordinal in its export table (platform/ModuleExports.h). Each runs
// one job in a local event loop for at most `wait`. A locked keyring is asked to unlock (the
// Secret Service's Unlock and the desktop's prompt), and a keyring without a default collection
// is asked to make one, as QtKeychain does through libsecret; when that is refused, the module
// asks the Secret Service which of the two it was (Locked, NoCollection), so that neither is
// taken for an absent entry or an absent keyring.
namespace keychain_ordinal {
inline constexpr unsigned readEntry = 1;
inline constexpr unsigned writeEntry = 2;
} // namespace keychain_ordinal

using ReadKeychainEntry = KeychainReply (*)(const QString &service, const QString &key, std::chrono::milliseconds wait);
using WriteKeychainEntry = KeychainReply (*)(const QString &service, const QString &key, const QByteArray &data,
                                             std::chrono::milliseconds wait);
