// What the shared graphics code asks of the backend (SDL window or headless).
#pragma once

// Called by InitGraph: opens the window (or the virtual screen). False when no display
// can be had; graphics then stay uninitialized.
bool backendOpenDisplay();
// Called by CloseGraph.
void backendCloseDisplay();
