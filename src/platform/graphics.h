// The graphics facility the game draws with: 640x350, 16 palette entries, two pages,
// with the operation names and constants of the classic DOS graphics library.
// Pixels hold palette entries, so a palette change recolours everything already drawn.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 350;

enum GraphDriver { EGA = 3 };
enum GraphMode { EGAHi = 1 };

enum FillPattern { EmptyFill = 0, SolidFill = 1, InterleaveFill = 9, WideDotFill = 10 };
enum FontId { DefaultFont = 0, TriplexFont = 1, SmallFont = 2, ScriptFont = 5 };
enum TextDirection { HorizDir = 0 };
enum HorizJustify { LeftText = 0, CenterText = 1, RightText = 2 };
enum VertJustify { BottomText = 0, VCenterText = 1, TopText = 2 };

void InitGraph(int driver, int mode, const char* path);
void CloseGraph();

void SetActivePage(int page);
void SetVisualPage(int page);
void ClearViewPort();

void SetColor(int color);
void SetFillStyle(int pattern, int color);
void SetPalette(int entry, int value);

// Corners are inclusive; fills use the fill style, outlines the current colour.
void Bar(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Line(int x1, int y1, int x2, int y2);
void FillEllipse(int x, int y, int rx, int ry);
// Angles in degrees, anticlockwise from 3 o'clock.
void Sector(int x, int y, int startAngle, int endAngle, int rx, int ry);

void SetTextStyle(int font, int direction, int size);
void SetTextJustify(int horiz, int vert);
void OutTextXY(int x, int y, const Text& text);
int TextWidth(const Text& text);
int TextHeight(const Text& text);

// Where OutTextXY puts a text in a style: the box of its advances and its font's height
// (inclusive corners). Needs no graphics, so that a tool can place the texts of a trace.
struct TextBox {
  int left, top, right, bottom;
};
TextBox textBox(int font, int size, int hJustify, int vJustify, int x, int y, const Text& text);
