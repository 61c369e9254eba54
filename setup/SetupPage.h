#pragma once

#include <QWidget>

class QLayout;
class QPushButton;

// A page of the setup window: its own controls above a "Close" and a "Cancel" button at the
// bottom right, which do the same on every page.
class SetupPage : public QWidget {
public:
    QPushButton *const closeButton; // BTOk<n>
    QPushButton *const cancelButton; // BTCancel<n>

protected:
    // number is the page's suffix in the buttons' names.
    explicit SetupPage(int number);

    // Lays out the page: content above, the buttons below, with leading (if any) at the left.
    void setContent(QLayout *content, QWidget *leading = nullptr);
};
