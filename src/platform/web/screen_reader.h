// The page's mirror of the game screen for a screen reader (page.js, Doviv.reader).
#pragma once

// Hands the page what the screen shows in words (platform/screen_words.h) when it changed
// since it was last handed over; called wherever the picture is presented.
void webShowScreenWords();
