// The system's answers to the checks made before an alarm.
#pragma once

#include <string>

#include "app/Preflight.h"
#include "player/PlaylistIds.h"

// "iTunes.Application" names a class whose local server's file is there.
bool PlayerServerRegistered();
// Looked up only while this program already holds the player session: the player is never
// started just to check. kUnknown otherwise.
PlaylistState PlaylistInRunningPlayer(const PlaylistIds& ids, const std::wstring& name);
// The default output device's mute and master volume; kUnknown when there is no device.
AudioOutput DefaultAudioOutput();
