// What the game's command line asks of the SDL window; set before the display opens.
#pragma once

// width and height 0 keep the default size, shrunk to fit the screen. A full screen game
// still remembers its window size for Alt+Enter.
void sdlSetWindowOptions(bool fullscreen, int width, int height);
