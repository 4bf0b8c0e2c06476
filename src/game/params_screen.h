// The parameters screen: the keys that switch the settings, show the scores and ask for a
// rewind, over the page the ui draws.
#pragma once

// Shows page 1 until SPACE, then carries out a rewind asked for with 7.
void showParametersScreen();
