// A plain, line-based account of a headless run, read back from its trace alone: what the
// screen showed and what the player answered, so that a change in behaviour reads as a diff.
#pragma once

#include <istream>
#include <string>
#include <vector>

// One line per item, in the order the program showed them:
//   board   N nn | a-f nn nn nn nn nn nn | S nn | A-F nn nn nn nn nn nn   counts redrawn outside a move
//   move NUMBER SIDE PIT   <counts>     a move, with the counts drawn after it
//   msg COLOUR "TEXT" [wait]            the message line, and whether a SPACE prompt came with it
//   result COLOUR "TEXT" wait           a game's result
//   answer KEY                          the key that answered a question (O/N, S/N, Q/R/C)
//   players South "NAME" North "NAME"   the name plates when the side to start is chosen
//   params KEYS | sound "WORD" advice "WORD"   a visit to the parameters screen
//   rewind to MOVE   <counts>           a rewind, with the position it gave
//   panel "TEXT"                        the closing panel's heading
//   keys N                              how many key codes the program read
//   end exit CODE at T ms | end starved at T ms
std::vector<std::string> summarizeTrace(std::istream& trace);
