#pragma once

// After each move of real play: counts the empty pits of the side to move and, when it
// has none left with seeds, gives it the opponent's seeds (a tone, a message and its
// SPACE prompt) and stops the game.
void applyRuinRule();
