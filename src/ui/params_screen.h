// The parameters screen on page 1: settings, the history of the game, and a rewind.
#pragma once

void drawParametersPage();
void showParametersScreen();
void drawSettingWords();
