// The window framework in one include.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/FrameWnd.h"
#include "framework/Handles.h"
#include "framework/Menu.h"
#include "framework/MessageMap.h"
#include "framework/ModalLoops.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
