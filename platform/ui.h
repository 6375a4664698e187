// What the programs show or announce, for callers that need several of these at once:
// message boxes, top-level windows and atoms, the console screen, shutdown requests.
// Failure: see each header.
#pragma once

#include "platform/console_screen.h"
#include "platform/message_box.h"
#include "platform/shutdown.h"
#include "platform/top_windows.h"
