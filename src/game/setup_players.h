#pragma once

// Asks for both players, South first, then for the side that starts.
void setupPlayers();
// "QUI COMMENCE ?": S or N sets the side to move.
void askWhoStarts();
