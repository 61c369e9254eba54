#pragma once

#include "enginefiles/ServerGroupList.h"
#include "setup/GroupFilter.h"

#include <QAbstractTableModel>

// The news server's groups for a view: the name in the first column, the description in the
// second, only the rows the search leaves. Texts are made when a row is shown, never for
// rows out of sight.
class GroupListModel : public QAbstractTableModel {
public:
    enum Column { NameColumn, DescriptionColumn, ColumnCount };

    explicit GroupListModel(QObject *parent = nullptr);

    const ServerGroupList &list() const { return m_list; }
    // The name of the group a row shows.
    QString groupName(int row) const;

    void setList(ServerGroupList list);
    void setSearch(const QString &search);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ServerGroupList m_list;
    GroupFilter m_filter;
    QString m_search;
};
