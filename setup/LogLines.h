#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

// A text as rows for the log view: one row per line, a line longer than maxRowLength characters
// going on over several rows. Only the start of each row is stored, and a row's text is taken
// from the whole only when it is shown, so a text of millions of lines costs one pass.
class LogLines : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr qsizetype maxRowLength = 1024;

    using QAbstractListModel::QAbstractListModel;

    // Takes text, whose lines end with "\n"; a line break at the very end starts no row.
    void setText(QString text);
    // Adds text at the end, as rows inserted after the others: when the text so far ends within
    // a line, the new text goes on with that line, whose rows are taken out and put back whole.
    void appendText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    // The view asks for the index of every row as it lays them out: without the general
    // checks of hasIndex, which cost more than the rest of a row.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QString row(int row) const;
    // The number of characters in the longest row.
    qsizetype longestRow() const { return m_longestRow; }

private:
    // Adds to starts the rows of m_text from start, the start of a line, to its end.
    void addRows(qsizetype start, std::vector<quint32> &starts);

    QString m_text;
    // Where each row begins in m_text. A row ends where the next begins, less the line break
    // that may stand there. The text holds at most a few million characters.
    std::vector<quint32> m_starts;
    qsizetype m_longestRow = 0;
};
