#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// vorpa.journal beside vorpa.newsrc: what became of every match by its Message-ID, so that no
// article is mailed twice, whatever happens to the marks (a pass stopped between the groups of
// a crosspost, a server that renumbers a group or lowers its newest number, a lost or garbled
// vorpa.newsrc line), and no match is forgotten when the marks move past it ("Scan last").
//
// A text file, one line an event, appended; the line of a settled match is fdatasync'ed
// before the engine goes on (a line for a mail is on the disk before the log says "mailed"),
// a pending one goes to the disk with the next settled one or when the journal closes:
//   2026-05-01T10:00:00Z mailed comp.lang.c 1234 <abc@example.org>
//   2026-05-01T10:00:05Z refused comp.lang.c 1240 <big@example.org> 552 message too large
//   2026-05-01T10:00:09Z pending comp.lang.c 1241 <later@example.org> printf
// A match is pending while it waits for its mail; mailed once the mail server accepted it,
// refused once the server refused it for good, gone once the news server no longer has it.
// The last line of a Message-ID counts. Lines that cannot be read (a crash cuts the last one
// short) are passed over. Opening the journal compacts it when a tenth of the kept entries
// could go: a Message-ID stays while it is pending, younger than Retention::days or among the
// newest Retention::entries.
class MailJournal {
public:
    static constexpr const char *fileName = "vorpa.journal";

    enum class State { Pending, Mailed, Refused, Gone };
    enum class Access { ReadOnly, Append };

    struct Retention {
        int days = 30;
        qsizetype entries = 100000;
    };

    struct Match {
        QByteArray messageId;
        QByteArray group;
        long long number = 0;
        QByteArray detail; // UTF-8: the term a pending match matched, the reply that refused a mail
    };

    MailJournal();
    explicit MailJournal(Retention retention);
    ~MailJournal();
    MailJournal(const MailJournal &) = delete;
    MailJournal &operator=(const MailJournal &) = delete;

    // The clock for the time stamps and the retention (tests set it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Reads the journal (a missing one is empty); with Append, compacts it when due and opens
    // it for record() (a missing one is made by the first record()). Nothing, or why it cannot
    // be used.
    std::optional<QString> open(Access access);

    // The last state recorded for a Message-ID (compared as it is recorded: blanks and control
    // characters as "_").
    std::optional<State> state(QByteArrayView messageId) const;
    // The group of the last event recorded for a Message-ID; empty when there is none.
    QByteArray recordedGroup(QByteArrayView messageId) const;
    // Mailed, refused or gone: never to be mailed again.
    bool isSettled(QByteArrayView messageId) const;
    // The pending matches of a group, in the order they were recorded.
    std::vector<Match> pending(QByteArrayView group) const;

    // Appends the event and puts it on the disk (ReadOnly: keeps it for this run alone).
    // Nothing, or why it failed; the event then counts only for the rest of this run. A match
    // without a Message-ID is not recorded.
    std::optional<QString> record(State state, const Match &match);

private:
    struct Entry {
        State state = State::Pending;
        Match match;
        QDateTime time;
        qsizetype order = 0; // the entry's place in the file
    };

    void remember(Entry entry);
    std::optional<QString> compactIfDue(qsizetype linesRead);
    std::optional<QString> openToAppend();

    Retention m_retention;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    QHash<QByteArray, Entry> m_entries; // by Message-ID, its last event
    QSet<QByteArray> m_pendingIds; // the Message-IDs whose last event is pending
    qsizetype m_nextOrder = 0;
    bool m_appending = false; // opened with Access::Append
    int m_fd = -1; // the file, from open() or the first record()
    bool m_needsLineEnd = false; // the file ends in a line cut short
};
