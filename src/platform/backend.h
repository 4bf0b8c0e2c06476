// The backend contract: everything a backend (sdl/, headless/, web/ ...) provides, and all
// that it provides. The shared platform code (graphics, text, random numbers, the trace)
// and the game are built on this block alone, so a new backend is a folder that implements
// it and nothing else, plus a main that calls runProgram() (game/program.h) and then
// platformExit with its result. The game reaches these functions through the facility
// headers (keyboard.h, timer.h, speaker.h, random.h, system.h), which include this one.
//
// The screen: the backend shows graphics.pages[graphics.visualPage] in graphics.palette
// (platform/framebuffer.h) whenever it services its display, which it does in every call
// below that blocks and in keyWaiting. graphics.generation changes whenever the picture
// does, so that it can present only then; nothing else asks it to present.
//
// "Blocks": may wait for the player or for time to pass. "May end the program": may call
// platformExit instead of returning (the window was closed, Ctrl+C, a headless run ran out
// of keys or of virtual time).
#pragma once

#include <cstddef>
#include <cstdint>

// The display, opened by InitGraph and closed by CloseGraph, both never block.
// False when no display can be had: InitGraph then leaves graphics uninitialised, and the
// first drawing reports the graphics error and ends the program with exit code 1. A backend
// that can tell the player why and what to do (the window's) says so on standard error and
// ends the program with exit code 1 itself instead.
bool backendOpenDisplay();
void backendCloseDisplay();  // harmless when the display is not open

// The keyboard and the pointer: one buffer, in the order the player acted, of the character
// codes the DOS keyboard buffer held (an extended key gives 0, then its PC scan code at the
// next read) and of taps: a click or a touch on a part of the screen the game takes taps
// on, which the backend names with tapTarget (keyboard.h) at the moment of the tap.
struct Input {
  uint8_t key = 0;     // the character code, for a key
  uint8_t tap = 0;     // for a tap, what it was on (kTapNone for a key)
  uint8_t origin = 0;  // kFromHost or kFromGuest
  // For a guest's input: the number of the last update its screen had shown when the person
  // typed (see screenUpdateMark).
  uint32_t shown = 0;
};
// Where an input came from. A two-screen game has the host's own keyboard and pointer, and
// the guest's, whose events come over the network; a one-screen game has only the first.
constexpr uint8_t kFromHost = 0;
constexpr uint8_t kFromGuest = 1;
constexpr uint8_t kTapNone = 0;
// A pit, by its letter as the history writes it ('A'..'F' South's, 'a'..'f' North's), or:
constexpr uint8_t kTapMessageLine = '_';

Input readInput();  // blocks until a key or a tap is there; may end the program
bool keyWaiting();  // a key or a tap is there; never blocks; may end the program

// Two screens; neither blocks. Who North's prompts belong to: kFromGuest while a guest's
// screen plays North, kFromHost in a one-screen game and once the host plays on alone.
uint8_t northScreen();
// The number of an update already sent that carries what has been drawn so far to the
// screens (what was drawn leaves at once if need be; when nothing differs, the last one sent
// does), so that a guest's screen always reaches it: a guest input whose `shown` is lower was
// typed before that picture reached the guest. 0 when no screen watches.
uint32_t screenUpdateMark();

// Time.
void delayMs(uint32_t ms);  // blocks for ms milliseconds; may end the program
uint64_t nowMs();           // never blocks: milliseconds since start, for traces and logs

// The PC speaker: a square wave at a frequency until stopped. Neither blocks.
void startTone(uint16_t hertz);  // replaces the tone already sounding, if any
void stopTone();                 // harmless when no tone sounds

// Seeds the shared random stream with seedRandom (random.h): from the time of day, or from
// the seed a test run was given. Never blocks.
void seedRandomFromClock();

// The journal of the running program (platform/journal.h). None of these blocks but
// journalToResume.
// Keeps the journal's whole text where a later start of the program finds it, before
// returning: the program may die a moment later.
void journalStore(const char* text, size_t size);
// The journal is no longer wanted: the program ended (full false), or it would grow past
// kJournalMaxBytes (full true: this run can no longer be resumed, which the backend says).
void journalDrop(bool full);
// At the start: the text of an unfinished run's journal to play again (the backend's, kept as
// long as the program runs), or false for a fresh start. version is the build's, which a
// backend that asks whether to resume checks first (platform/journal.h). May block (the page
// asks).
bool journalToResume(const char* version, const char*& text, size_t& size);
// Why a journal to resume was refused (nothing of it was applied): its build is another
// (kJournalVersion) or it is damaged. kJournalDiverged: it no longer fitted the game part of
// the way in; the backend then ends the program or starts it afresh (may end the program).
constexpr int kJournalVersion = 1;
constexpr int kJournalDamaged = 2;
constexpr int kJournalDiverged = 3;
void journalRefused(int why);
// While on, the program is played again from its journal: delays return at once, tones stay
// silent, and nothing need be shown until it is off again.
void backendReplaying(bool on);

// Ends the program at once with the exit code: stops the tone, releases the display and
// the sound, closes the trace.
[[noreturn]] void platformExit(int code);
