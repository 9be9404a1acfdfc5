// The system's answers to the checks made before an alarm.
#pragma once

#include "player/MusicSource.h"

#include <string>

#include "app/Preflight.h"
#include "player/PlaylistIds.h"

// "iTunes.Application" names a class whose local server's file is there.
bool PlayerServerRegistered();
// Looked up only while this program already holds the player session: the player is never
// started just to check. kUnknown otherwise.
PlaylistState PlaylistInRunningPlayer(const PlaylistIds& ids, const std::wstring& name);

// Whether a music source of the user's own lists anything to play: a walk bounded by the
// sources' caps, nothing decoded.
MusicListing MusicSourceListing(const MusicSourceSpec& source);
// Whether Media Foundation can be loaded to decode music files.
bool MusicDecoderAvailable();
// The default output device's mute and master volume; kUnknown when there is no device.
AudioOutput DefaultAudioOutput();
