// The user profile store: a small ini file ("win.ini") in the user's configuration directory
// ($XDG_CONFIG_HOME/vesk or ~/.config/vesk). Start-up reads the data directory from it.
#pragma once

#include <string>
#include <string_view>

// Full path of the profile file.
std::string plat_profile_path();

// Value of key in section (both compared without regard to case), or the default.
std::string plat_profile_get(std::string_view section, std::string_view key,
                             std::string_view default_value);
