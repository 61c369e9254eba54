/*
 * A two-column table model over a ServerGroupList, whose rows are those the GroupFilter leaves for
 * the current search. The search text is kept, so a new list is shown already filtered.
 */
#include "setup/GroupListModel.h"

GroupListModel::GroupListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString GroupListModel::groupName(int row) const
{
    // The view's row is first mapped through the filter's rows to the group's index in the list.
    return QString::fromUtf8(m_list.groups[size_t(m_filter.rows()[size_t(row)])].name);
}

void GroupListModel::setList(ServerGroupList list)
{
    beginResetModel();
    m_list = std::move(list);
    // The filter is rebuilt for the new groups and given the kept search, inside the reset, so the
    // view never sees unfiltered rows.
    m_filter = GroupFilter(m_list.groups);
    m_filter.setSearch(m_search);
    endResetModel();
}

void GroupListModel::setSearch(const QString &search)
{
    m_search = search;
    // Blanks typed between words change nothing: the view keeps its rows and selection.
    if (!m_filter.changes(search))
        return;
    beginResetModel();
    m_filter.setSearch(search);
    endResetModel();
}

int GroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_filter.rows().size());
}

int GroupListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GroupListModel::data(const QModelIndex &index, int role) const
{
    // Rows past the filtered count, and any role but display, give an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const ServerGroup &group = m_list.groups[size_t(m_filter.rows()[size_t(index.row())])];
    return QString::fromUtf8(index.column() == NameColumn ? group.name : group.description);
}

QVariant GroupListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    // Any section other than the name column is headed as the description.
    return section == NameColumn ? QStringLiteral("Newsgroup") : QStringLiteral("Description");
}
