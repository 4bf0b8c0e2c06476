// A plain, line-based account of a headless run, read back from its trace alone: what the
// screen showed and what the player answered, so that a change in behaviour reads as a diff.
#pragma once

#include <istream>
#include <string>
#include <vector>

// One line per item, in the order the program showed them, the counts written as
// "N nn | a-f nn nn nn nn nn nn | S nn | A-F nn nn nn nn nn nn" (stores, then pits):
//   move NUMBER SIDE PIT   COUNTS          a move, with its number as the game's message showed
//                                          it and the counts drawn after it
//   board   COUNTS                         counts redrawn outside a move (game start, ruin)
//   msg COLOUR "TEXT" [wait]               the message line; wait when a SPACE prompt came too
//   result COLOUR "TEXT" wait              a game's result on the message line
//   answer KEY                             the key that answered O/N, S/N or Q/R/C (a
//                                          guest's as guest:KEY)
//   dropped SCREEN KEY (WHY)               a key or tap:X the game read and did not take: from
//                                          the host or the guest, not its prompt, typed ahead,
//                                          or the guest's once the host plays alone
//   alone                                  the host plays on alone from here
//   players South "NAME" North "NAME"      the name plates once the side to start is chosen
//   params KEYS | sound "W" advice "W"     a visit to the parameters screen: keys taken there
//                                          (a guest's as guest:KEY) and the settings it left
//   rewind to MOVE   COUNTS                a rewind and the position it gave
//   panel "TEXT"                           the closing panel's heading
//   keys N                                 how many key codes the program read
//   end exit CODE at T ms, end starved at T ms, or end missing when the trace stops short
// wellFormed, when given, tells whether every line was a trace event. The reading stops at
// the first line longer than 64 KiB, so that an endless input ends.
std::vector<std::string> summarizeTrace(std::istream& trace, bool* wellFormed = nullptr);
