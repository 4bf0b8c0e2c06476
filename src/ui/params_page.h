// The parameters page on page 1: its fixed parts, the settings, the move number field and
// the history of the game.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The fixed parts, drawn once at start on the hidden page 1.
void drawParametersPage();
// The page's values, then page 1 shown: the names, the settings, the move number and the
// history of shownMoves moves (moveHistory[1..], scoreSnapshots[1..], one per 20 moves).
void showParametersPage(const Text& northName, const Text& southName, bool soundOn,
                        bool adviceAllowed, int64_t moveNumber, const char* moveHistory,
                        const char (*scoreSnapshots)[7], int shownMoves);
// Back to page 0, shown and drawn on.
void closeParametersPage();
void drawSettingWords(bool soundOn, bool adviceAllowed);
// The move number field of entry 7.
void eraseMoveNumberField();
void drawMoveNumberField(const Text& field, int color);
