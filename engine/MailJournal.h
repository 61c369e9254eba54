#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <span>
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
//   2026-05-01T10:00:12Z noticed comp.lang.c 1242 <huge@example.org> 552 5.3.4 message too big
// A match is pending while it waits for its mail; mailed once the mail server accepted it,
// noticed once the server accepted a notice of it in its place (its own mail was refused for
// good, or it waited too long), with the reason; refused (written by engines before notices)
// once the server refused it for good; gone once the news server no longer has it. The last
// line of a Message-ID counts, but a pending line after a pending line keeps the first one's
// time: how long a match has waited outlives a pass that records it again and a compaction. Lines that cannot be read (a crash cuts the last one
// short) are passed over. Opening the journal compacts it when a tenth of the kept entries
// could go: a Message-ID stays while it is pending, younger than Retention::days or among the
// newest Retention::entries.
class MailJournal {
public:
    static constexpr const char *fileName = "vorpa.journal";

    enum class State { Pending, Mailed, Noticed, Refused, Gone };
    enum class Access { ReadOnly, Append };

    struct Retention {
        int days = 30;
        qsizetype entries = 100000;
    };

    struct Match {
        QByteArray messageId;
        QByteArray group;
        long long number = 0;
        // UTF-8: the term a pending match matched; the reply that refused a mail, and why, of a
        // notice.
        QByteArray detail;
    };

    MailJournal();
    explicit MailJournal(Retention retention);
    ~MailJournal();
    MailJournal(const MailJournal &) = delete;
    MailJournal &operator=(const MailJournal &) = delete;

    // The clock for the time stamps and the retention (tests set it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Reads the journal (a missing one is empty); with Append, compacts it when due and opens
    // it for record(), making a missing one with its heading, synced, its directory too. Nothing,
    // or why it cannot be used.
    std::optional<QString> open(Access access);

    // The last state recorded for a Message-ID (compared as it is recorded: blanks and control
    // characters as "_").
    std::optional<State> state(QByteArrayView messageId) const;
    // The group of the last event recorded for a Message-ID; empty when there is none.
    QByteArray recordedGroup(QByteArrayView messageId) const;
    // When a pending Message-ID was first recorded pending; nothing when it is not pending.
    std::optional<QDateTime> pendingSince(QByteArrayView messageId) const;
    // The time of the journal's clock.
    QDateTime now() const { return m_clock(); }
    // Mailed, noticed, refused or gone: never to be mailed again.
    bool isSettled(QByteArrayView messageId) const;
    // The pending matches of a group, in the order they were recorded.
    std::vector<Match> pending(QByteArrayView group) const;

    // Appends the event and puts it on the disk (ReadOnly: keeps it for this run alone).
    // Nothing, or why it failed; the event then counts only for the rest of this run. A match
    // without a Message-ID is not recorded.
    std::optional<QString> record(State state, const Match &match);
    // The events of several matches in one state (the matches of a digest), appended in one
    // write and put on the disk with one sync.
    std::optional<QString> record(State state, std::span<const Match> matches);

private:
    struct Entry {
        State state = State::Pending;
        Match match;
        QDateTime time; // of a pending entry: when it was first recorded pending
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
