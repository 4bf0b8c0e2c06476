// The speaker as a square wave made in the audio callback. Tones are handed over through
// atomics, so startTone and stopTone never wait for the audio thread.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <atomic>

#include "platform/speaker.h"

namespace {

constexpr int kRequestedRate = 48000;
constexpr int kBufferSamples = 256;  // about 5 ms: a 14 ms tone stays a distinct blip
constexpr float kVolume = 0.12f;
constexpr float kRampMs = 1.0f;  // fades in and out so starts and stops do not click
// The old speaker sounded for however long the code between start and stop took; a tone
// stopped before the next buffer is still heard for this long instead of vanishing.
constexpr int kShortestToneMs = 10;

std::atomic<uint16_t> toneHertz{0};     // 0: silent
std::atomic<uint16_t> startedHertz{0};  // of the latest startTone
std::atomic<uint32_t> toneStarts{0};
SDL_AudioDeviceID device = 0;

// Touched only by the audio thread once the device runs.
int sampleRate = kRequestedRate;
float rampStep = 1.0f;
float level = 0.0f;
double phase = 0.0;
uint16_t soundingHertz = 0;
uint32_t startsHeard = 0;
int shortestLeft = 0;  // samples the latest tone still sounds, stopped or not

void fillAudio(void*, Uint8* stream, int bytes) {
  float* out = reinterpret_cast<float*>(stream);
  int samples = bytes / static_cast<int>(sizeof(float));
  uint32_t starts = toneStarts.load(std::memory_order_acquire);
  uint16_t wanted = toneHertz.load(std::memory_order_relaxed);
  if (starts != startsHeard) {
    startsHeard = starts;
    soundingHertz = startedHertz.load(std::memory_order_relaxed);
    shortestLeft = kShortestToneMs * sampleRate / 1000;
  }
  // A new frequency takes over at once, keeping the phase, so the wave has no jump;
  // after a stop the old one fades out.
  if (wanted != 0) soundingHertz = wanted;
  double step = static_cast<double>(soundingHertz) / sampleRate;
  for (int i = 0; i < samples; ++i) {
    float target = wanted != 0 || shortestLeft > 0 ? 1.0f : 0.0f;
    if (shortestLeft > 0) --shortestLeft;
    if (level < target) {
      level = level + rampStep < target ? level + rampStep : target;
    } else if (level > target) {
      level = level - rampStep > target ? level - rampStep : target;
    }
    if (level == 0.0f) {
      phase = 0.0;
      out[i] = 0.0f;
      continue;
    }
    phase += step;
    if (phase >= 1.0) phase -= 1.0;
    out[i] = (phase < 0.5 ? kVolume : -kVolume) * level;
  }
}

}  // namespace

void openSpeaker() {
  if (device != 0) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want{};
  want.freq = kRequestedRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = fillAudio;
  SDL_AudioSpec have{};
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  sampleRate = have.freq > 0 ? have.freq : kRequestedRate;
  rampStep = 1.0f / (kRampMs * 0.001f * static_cast<float>(sampleRate));
  SDL_PauseAudioDevice(device, 0);
}

void closeSpeaker() {
  if (device == 0) return;
  SDL_CloseAudioDevice(device);
  device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void startTone(uint16_t hertz) {
  if (hertz == 0) {
    stopTone();
    return;
  }
  toneHertz.store(hertz, std::memory_order_relaxed);
  startedHertz.store(hertz, std::memory_order_relaxed);
  toneStarts.fetch_add(1, std::memory_order_release);
}

void stopTone() {
  toneHertz.store(0, std::memory_order_relaxed);
}
