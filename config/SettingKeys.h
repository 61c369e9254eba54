#pragma once

#include "config/SettingsControls.h"

#include <array>

// The twelve settings of config.txt: key, the control that holds the value, and its kind.
struct SettingKey {
    enum class Kind { Text, Flag };
    const char *key;
    SettingsControls::Control control;
    Kind kind;
};

// In the order they are written.
extern const std::array<SettingKey, 12> settingKeys;

// Indices into settingKeys in the order they are read: the SMTP server first (see the .cpp).
extern const std::array<int, 12> settingLoadOrder;
