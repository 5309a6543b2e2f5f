#pragma once
// Playing a sound file without waiting for it: a player program (aplay, or
// the one named by OSTREL_SOUND_PLAYER) is started with the file as its one
// argument, never through a shell, and reaped when it ends, so no zombie is
// left. A missing file or player is a trace line; the caller carries on.
#include <string>
#include <sys/types.h>

namespace platform {

// The player program: OSTREL_SOUND_PLAYER when set and not empty, else "aplay".
std::string soundPlayerProgram();

// Starts the player on `path` and returns at once with its process id, or -1
// (traced) when the file cannot be read or the player cannot be started.
pid_t playSoundAsync(const std::string& path);

} // namespace platform
