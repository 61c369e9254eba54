#pragma once

class QListWidget;

// A list box of the window: single selection, one line per item.
QListWidget *listBox(const char *name);
