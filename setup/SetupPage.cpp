/*
 * Builds the button row that the setup pages share and places each page's content above it.
 */
#include "setup/SetupPage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *pageButton(const char *name, int number, const char *text)
{
    auto *button = new QPushButton(QString::fromLatin1(text));
    // Each page's buttons get distinct names: number 2 gives "BTOk2" and "BTCancel2".
    button->setObjectName(QString::fromLatin1(name) + QString::number(number));
    return button;
}

} // namespace

SetupPage::SetupPage(int number)
    : closeButton(pageButton("BTOk", number, "Close"))
    , cancelButton(pageButton("BTCancel", number, "Cancel"))
{
}

void SetupPage::setContent(QLayout *content, QWidget *leading)
{
    auto *buttons = new QHBoxLayout;
    if (leading)
        buttons->addWidget(leading);
    // The stretch pushes Close and Cancel to the right edge and leaves leading alone at the left.
    buttons->addStretch();
    buttons->addWidget(closeButton);
    buttons->addWidget(cancelButton);

    auto *page = new QVBoxLayout(this);
    page->addLayout(content, 1);
    page->addLayout(buttons);
}
