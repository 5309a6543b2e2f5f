#pragma once
// Where per-user files live on Linux.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME, else $HOME/.config (no trailing separator).
std::string userConfigDir();
// $TMPDIR, else /tmp, with a trailing '/'.
std::string tempDir();

} // namespace platform
