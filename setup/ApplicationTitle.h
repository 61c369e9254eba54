#pragma once

// The program's title: its name on the desktop and the caption of every error box.
inline constexpr const char applicationTitle[] = "vorpa_setup";
