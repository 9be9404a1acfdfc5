// The music sources' view of the real file system.
#pragma once

#include <memory>

#include "player/MusicSource.h"

std::unique_ptr<MusicFiles> SystemMusicFiles();
