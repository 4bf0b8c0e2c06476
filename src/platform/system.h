// Start and end of the program on its platform.
#pragma once

// Ends the program at once: releases the window and sound, closes the trace, exits.
[[noreturn]] void platformExit(int code);
