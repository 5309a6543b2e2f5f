#pragma once
// Where per-user files live on Linux.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME, else $HOME/.config (no trailing separator).
std::string userConfigDir();
// $XDG_DATA_HOME, else $HOME/.local/share (no trailing separator).
std::string userDataDir();
// $TMPDIR, else /tmp, with a trailing '/'.
std::string tempDir();

} // namespace platform
