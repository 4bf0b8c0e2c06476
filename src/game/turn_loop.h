#pragma once

void runTurnLoop();
