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
    {"#HAEDCASE", C::RCaseSensitive, K::Flag}, // spelled so by every reader and writer
}};

const std::array<int, 12> settingLoadOrder = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
