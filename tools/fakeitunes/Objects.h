// The stand-in's automation objects: application, browser window, source, playlist collection,
// playlist and track, each a hand-written IDispatch without a type library.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <memory>

#include "tools/fakeitunes/World.h"

namespace standin {

// Server lifetime: every live object and every LockServer(TRUE) holds one reference; when the
// last goes, lastGone runs (on the server's thread).
void SetLastReferenceHandler(void (*lastGone)());
void AddServerReference();
void ReleaseServerReference();
long LiveObjects();
// Blocks the server's only thread for good: the process ends only when it is killed.
[[noreturn]] void HangForever();

// A new application object over world, with one reference for the caller.
IDispatch* NewApplication(std::shared_ptr<World> world);

// What the user does in the player, to every live application: set the volume (fires 10 when
// it changes) or stop playback (fires 3 when it played).
void UserSetsVolume(long volume);
void UserStops();

}  // namespace standin
