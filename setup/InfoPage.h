#pragma once

#include "setup/SetupPage.h"

class QFrame;

// The page "Info": what the program is and whom to write to.
class InfoPage : public SetupPage {
public:
    InfoPage();

    QFrame *const Panel1;
};
