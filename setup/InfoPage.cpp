/*
 * Builds the information page: a raised frame holding lines of centred text stacked in a column.
 * Stretches above and below keep the block in the middle of the frame. The frame, inside its own
 * layout, is the content handed to the SetupPage base.
 */
#include "setup/InfoPage.h"

#include "setup/Named.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A pointSizeDelta of zero keeps the label's font as it is. Any other delta enlarges it by that
// many points and makes it bold; with delta 8, a 10-point font becomes 18-point bold.
void infoLine(QVBoxLayout *panel, const char *name, const char *text, int pointSizeDelta = 0)
{
    auto *label = named<QLabel>(name, QString::fromLatin1(text));
    label->setAlignment(Qt::AlignHCenter);
    if (pointSizeDelta != 0) {
        QFont font = label->font();
        font.setPointSize(font.pointSize() + pointSizeDelta);
        font.setBold(true);
        label->setFont(font);
    }
    panel->addWidget(label);
}

} // namespace

InfoPage::InfoPage()
    : SetupPage(6)
    , Panel1(named<QFrame>("Panel1"))
{
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    auto *panel = new QVBoxLayout(Panel1);
    // This stretch and the one after the last line share the spare height equally, so the lines
    // sit vertically centred.
    panel->addStretch();
    infoLine(panel, "Label9", "VORPA NEWS FILTER ", 8);
    infoLine(panel, "Label15", "v 1.1  (june 1996)", 4);
    panel->addSpacing(16);
    infoLine(panel, "Label16", "Filters articleheaders from selected newsgroups and sends");
    infoLine(panel, "Label17", "articles that match to your mailbox");
    panel->addSpacing(16);
    infoLine(panel, "Label26", "Please send any comments and  bug-reports to:");
    infoLine(panel, "Label27", "the maintainers of this Linux edition,");
    infoLine(panel, "Label28", "through the issue tracker of its source repository");
    panel->addStretch();

    auto *content = new QVBoxLayout;
    content->addWidget(Panel1);
    setContent(content);
}
