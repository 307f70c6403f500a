// Audio playback for scripts: PlayAudio plays a WAV or MP3 file through the
// wave-out device and returns when it has ended; CurPlaySound hands a sound
// file to the system's simple player (aplay, or paplay where a sound
// server runs), as the system's simple sound call did.
#pragma once

#include "scriptlib/ScriptFunction.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace scriptlib {

// The flags of the simple sound call that mean something here.
inline constexpr uint32_t SND_SYNC = 0x0000;
inline constexpr uint32_t SND_ASYNC = 0x0001;
inline constexpr uint32_t SND_NODEFAULT = 0x0002;  // there is no default sound here: nothing to leave out
inline constexpr uint32_t SND_MEMORY = 0x0004;     // a sound in memory: a script's text cannot carry one
inline constexpr uint32_t SND_LOOP = 0x0008;       // with SND_ASYNC: again and again until the next call
inline constexpr uint32_t SND_NOSTOP = 0x0010;     // fail rather than cut a sound that still plays

// Plays the file once and returns when it has ended, processing the
// main-thread queue meanwhile. A file that cannot be opened raises the
// file stream's exception; one that cannot be played gives false and a
// general-log entry "PlayAudio error" saying why.
bool PlayAudio(const std::u16string& fileName);

// An empty sound ends the sound that plays. A file that is not a sound
// WAV file (ReadWavFormat) gives false. Otherwise a sound started
// with SND_ASYNC before is ended first (with SND_NOSTOP the call fails
// instead); then the file plays to its end (true when the player played
// it) or, with SND_ASYNC, in the background (true when the player
// started).
bool CurPlaySound(const std::u16string& sound, uint32_t flags);

// The player and its arguments for a file.
std::vector<std::string> SimplePlayerCommand(const std::string& file);

// The rows of PlayAudio and CurPlaySound.
std::span<const ScriptFunction> AudioFunctions();

}  // namespace scriptlib
