// The PC speaker: startTone sounds a square wave at a frequency until stopTone. Both come
// from the backend (backend.h).
#pragma once

#include "platform/backend.h"
