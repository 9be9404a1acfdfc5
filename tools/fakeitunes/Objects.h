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

// A new application object over world, with one reference for the caller.
IDispatch* NewApplication(std::shared_ptr<World> world);

}  // namespace standin
