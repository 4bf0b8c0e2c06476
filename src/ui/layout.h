// The sixteen colours of the EGA default palette, and the places on the screen that
// several parts of the program share: the drawing, the replay summary and the tests.
// Constants only, so that a tool reading traces can use it without the game.
#pragma once

// Palette entries, named after the colours they show in the default palette.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGray = 7;
constexpr int kDarkGray = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// The message line: its band, its text and the SPACE prompt under it, centred on x.
constexpr int kMessageBandTop = 305;
constexpr int kMessageX = 319;
constexpr int kMessageY = 310;
constexpr int kContinuePromptY = 333;

// The counts: the stores' (South's on the left), and the pits' on each row, whose column
// k (0..5, left to right) is centred on pitCentreX(k).
constexpr int kSouthStoreX = 70;
constexpr int kNorthStoreX = 570;
constexpr int kStoreCountY = 80;
constexpr int kNorthCountY = 180;
constexpr int kSouthCountY = 250;
constexpr int pitCentreX(int column) {
  return 69 + 100 * column;
}
// A pit's count box reaches from 16 pixels left of its centre to 17 right, and from 4 to
// 34 pixels below the top of its text.
constexpr int kCountBoxLeft = 16;
constexpr int kCountBoxRight = 17;
constexpr int kCountBoxTop = 4;
constexpr int kCountBoxBottom = 34;

// The players' names over the stores, centred on the stores' x.
constexpr int kNameY = 52;

// The move marker under a pit of each row.
constexpr int markerX(int column) {
  return 25 + 100 * column;
}
constexpr int kNorthMarkerY = 210;
constexpr int kSouthMarkerY = 280;

// On the parameters page: the setting words and the move number field.
constexpr int kSettingX = 70;
constexpr int kSoundWordY = 134;
constexpr int kAdviceWordY = 174;
constexpr int kMoveNumberFieldX = 180;
constexpr int kMoveNumberFieldY = 276;

// The closing panel: a light grey box over the board, its lines centred on x, the heading
// at the top.
constexpr int kClosingPanelLeft = 121;
constexpr int kClosingPanelTop = 114;
constexpr int kClosingPanelRight = 519;
constexpr int kClosingPanelBottom = 342;
constexpr int kClosingTextX = 320;
constexpr int kClosingHeadingY = 116;
