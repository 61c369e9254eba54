#include "setup/ListBox.h"

#include "setup/Named.h"

#include <QListWidget>

QListWidget *listBox(const char *name)
{
    auto *list = named<QListWidget>(name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every item is one line of text, so the view need not measure each of a long list.
    list->setUniformItemSizes(true);
    return list;
}
