#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// vorpa.ini beside config.txt: the settings config.txt has no key for, read by the engine
// before every pass and by the setup window, which writes the keys it shows. An INI file:
//   [mail]
//   delivery=digest
//   each-limit=50
//   [notify]
//   mailed=true
//   [filters]
//   follow-replies=true
// [mail] delivery is "each" (the default, a mail per match) or "digest" (one mail per group and
// pass listing every match), in any letter case; each-limit (default 50) is how many single
// mails one pass sends before the rest of it goes as one digest per group, 0 for no limit.
// [notify] mailed asks for a desktop notification of the matches a pass mailed. [filters]
// follow-replies mails an article whose References name an article mailed before, as a match. A missing file
// or key is its default; a value that cannot be used (a negative or broken limit, another
// delivery) is its default too, with a line in problems for the log.
struct IniSettings {
    static constexpr const char *fileName = "vorpa.ini";
    static constexpr int defaultEachLimit = 50;

    enum class Delivery { Each, Digest };

    // The keys of [mail] the window shows.
    struct Mail {
        Delivery delivery = Delivery::Each;
        int eachLimit = defaultEachLimit; // 0: every match its own mail
        bool operator==(const Mail &) const = default;
    };

    // The keys the setup window shows, and writes: [mail]'s and [filters]'s.
    struct Shown {
        Mail mail;
        bool followReplies = false;
        bool operator==(const Shown &) const = default;
    };

    Mail mail;
    bool notifyMailed = false;
    bool followReplies = false;
    // Each value that could not be used, in words naming the key and the value used instead.
    QStringList problems;

    // The file at path; a missing or unreadable one gives the defaults.
    static IniSettings read(const QString &path);
    // What the window shows of these settings.
    Shown shown() const { return {mail, followReplies}; }
    // Writes the shown keys into their sections of the file at path (made when missing), each
    // where it stood or else at the end of the first section of its name, that section added
    // at the end when there is none; every other line kept as it is, comments and other
    // sections too. Nothing, or why it failed (the file then stays as it was).
    static std::optional<QString> save(const QString &path, const Shown &shown);
};
