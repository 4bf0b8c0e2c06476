// The end of the program on its platform: platformExit, from the backend (backend.h).
#pragma once

#include "platform/backend.h"
