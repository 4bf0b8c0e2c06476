// The PC speaker on an SDL audio device.
#pragma once

// Opens the device; without one, tones are silent and everything else goes on.
void openSpeaker();
void closeSpeaker();
