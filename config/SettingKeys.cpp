#include "config/SettingKeys.h"

using C = SettingsControls::Control;
using K = SettingKey::Kind;

const std::array<SettingKey, 12> settingKeys = {{
    {"#NNTP", C::ENewsServer, K::Text},
    {"#SMTP", C::ESMTPserver, K::Text},
    {"#EMAIL", C::EEmailadres, K::Text},
    {"#CONSTART", C::RConnectStartup, K::Flag},
    {"#EENHEID", C::CTijdsEenheid, K::Text},
    {"#TIJD", C::Eamount, K::Text},
    {"#HEADNUM", C::EHeadnum, K::Text},
    {"#FULLHEAD", C::RFullHeader, K::Flag},
    {"#HEADSUBJECT", C::RSubject, K::Flag},
    {"#HEADSENDER", C::RSender, K::Flag},
    {"#HEADORG", C::ROrganization, K::Flag},
    // A and E swapped on purpose: this is the key every config.txt and the engine use, so
    // correcting it would lose the setting in every existing file.
    {"#HAEDCASE", C::RCaseSensitive, K::Flag},
}};

// The SMTP server is read before the news server, unlike the written order, on purpose: it is
// the order the setup program has always loaded in, so the "#SMTP" lookup is the one that
// meets a missing config.txt, and a file error leaves the news server as it was.
const std::array<int, 12> settingLoadOrder = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
