// The speaker as a square wave made in the audio callback. The frequency is handed over
// through one atomic, so startTone never waits for the audio thread.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <atomic>

#include "platform/speaker.h"

namespace {

constexpr int kRequestedRate = 48000;
constexpr int kBufferSamples = 256;  // about 5 ms: a 14 ms tone stays a distinct blip
constexpr float kVolume = 0.12f;
constexpr float kRampMs = 1.0f;  // fades in and out so starts and stops do not click

std::atomic<uint16_t> toneHertz{0};
SDL_AudioDeviceID device = 0;

// Touched only by the audio thread once the device runs.
int sampleRate = kRequestedRate;
float rampStep = 1.0f;
float level = 0.0f;
double phase = 0.0;
uint16_t soundingHertz = 0;

void fillAudio(void*, Uint8* stream, int bytes) {
  float* out = reinterpret_cast<float*>(stream);
  int samples = bytes / static_cast<int>(sizeof(float));
  uint16_t wanted = toneHertz.load(std::memory_order_relaxed);
  // A new frequency takes over at once, keeping the phase, so the wave has no jump;
  // after a stop the old one fades out.
  if (wanted != 0) soundingHertz = wanted;
  float target = wanted != 0 ? 1.0f : 0.0f;
  double step = static_cast<double>(soundingHertz) / sampleRate;
  for (int i = 0; i < samples; ++i) {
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
  toneHertz.store(hertz, std::memory_order_relaxed);
}

void stopTone() {
  toneHertz.store(0, std::memory_order_relaxed);
}
