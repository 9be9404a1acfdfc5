// The main frame's messages; the ones dialogs post too are in ui/Messages.h.
#pragma once

#include "ui/Messages.h"
