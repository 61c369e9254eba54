#pragma once

#include "enginefiles/ServerGroupList.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// Which of the news server's groups a search shows, as the user types: the groups whose name
// or description holds every word of the search, case folded, in the list's order.
//
// Made for lists of hundreds of thousands of groups: the folded texts lie in one flat array,
// "name TAB description LF" after each other, so that a new search is one memmem pass over it
// per word; a search that narrows the last one (every former word lies within a new one, as
// when a letter is typed) looks only at the rows the last one showed.
class GroupFilter {
public:
    explicit GroupFilter(const std::vector<ServerGroup> &groups = {});

    // The words a search looks for, case folded; blanks only separate them.
    static QList<QByteArray> words(const QString &search);

    // Whether the search would show other rows than the current one may.
    bool changes(const QString &search) const { return words(search) != m_words; }
    void setSearch(const QString &search);
    // Indexes into the groups, ascending.
    const std::vector<int> &rows() const { return m_rows; }

private:
    // Whether the group's folded text holds the word.
    bool holds(int group, QByteArrayView word) const;
    // Every group holding the first word, then narrowed by the others.
    void searchAll(const QList<QByteArray> &words);
    void narrow(const QList<QByteArray> &words);

    // The folded texts, and where each group's begins (one more for the end of the last).
    QByteArray m_folded;
    std::vector<qsizetype> m_starts;

    // The current search
    QList<QByteArray> m_words;
    std::vector<int> m_rows;
};
