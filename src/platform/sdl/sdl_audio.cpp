// The speaker as a square wave made in the audio callback. Each start and stop is stamped
// with the moment the game's schedule asked for it and handed over through a lock-free queue, so
// startTone and stopTone never wait for the audio thread. The callback places every change
// in the sample stream by its stamp, a latency behind, and each stop by its tone's start, so
// a tone and the silence after it last what the game's delays asked for, whatever the size of
// the audio buffer.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/speaker.h"

namespace {

constexpr int kRequestedRate = 48000;
constexpr int kBufferSamples = 240;  // 5 ms: a whole number of milliseconds at 48 kHz
constexpr float kVolume = 0.12f;
constexpr float kRampMs = 1.0f;  // fades in and out so starts and stops do not click
// The old speaker sounded for however long the code between start and stop took; a tone
// stopped at once is still heard for this long instead of vanishing.
constexpr int kShortestToneMs = 10;
// How far behind its request a change sounds at first: more than one buffer and the audio
// thread's lateness in waking, so no change is found already past.
constexpr int kLatencyMs = 30;
// A change that reaches the audio thread after its place (the game was held up past the
// latency: a loaded machine) can only sound late. What follows it moves with it, so every
// later tone and silence keeps its length, and the latency grows by that lateness and a
// margin, up to kMostLatencyMs, so the next hold-up of the same kind is covered. It halves
// back towards kLatencyMs after each kCalmMs with nothing late.
constexpr int kMostLatencyMs = 250;
constexpr int kCalmMs = 60000;
// The stream and the clock drift apart (a sound card's crystal, a driver that sleeps whole
// milliseconds). After a silence this long the stream is lined up with the clock again if
// the latency has wandered out of [latency / 2, 3 * latency] or has grown; shorter silences,
// such as those between sown seeds and before a move's seeds, keep their length to the sample.
constexpr int kRealignSilenceMs = 1500;

// A start (hertz > 0) or a stop (0), stamped with the game's schedule; or a hold: the game
// waits in a delay until atNs with a tone sounding, so the tone lasts at least that long.
struct ToneChange {
  int64_t atNs;
  uint16_t hertz;
  bool hold;
};

// One writer (the game) and one reader (the audio thread).
constexpr uint32_t kQueueSize = 1024;  // a move with every seed sown makes about a hundred
ToneChange queue[kQueueSize];
std::atomic<uint32_t> queueHead{0};  // the next change to take, moved by the audio thread
std::atomic<uint32_t> queueTail{0};  // the next free slot, moved by the game
SDL_AudioDeviceID device = 0;

// Touched only by the audio thread once the device runs.
int sampleRate = kRequestedRate;
int bufferSamples = kBufferSamples;
float rampStep = 1.0f;
float level = 0.0f;
double phase = 0.0;
int64_t streamAt = 0;  // samples made so far
int64_t latency = 0;   // samples; set when the device opens
bool latencyGrew = false;
int64_t lastLateAt = 0;
bool anchored = false;
int64_t anchorSample = 0;  // where the change stamped anchorNs sounds
int64_t anchorNs = 0;
bool nextPlaced = false;  // the queue's first change has its place: nextAt
int64_t nextAt = 0;
bool on = false;  // a tone sounds, or fades in
uint16_t soundingHertz = 0;
int64_t toneStartAt = 0;  // where the sounding tone started, and the stamp it started by
int64_t toneStartNs = 0;
int64_t stopAt = -1;  // a stop waiting for its place or for the shortest tone's end
// Every tone of the game ends with the delay it sounds in. When the stream reaches the end of
// that delay before the stop has come (the game was held up past the latency), the tone ends
// there all the same, where its stop belongs, instead of sounding on until the stop comes.
int64_t heldUntil = 0;  // where the sounding tone's last delay ends
int64_t heldUntilNs = 0;
// The end of the delay a tone was ended at, while its stop has not come.
int64_t endedByHoldNs = INT64_MIN;
bool gameToneOn = false;  // on the game's side: a tone was started and not stopped
int64_t silentSince = INT64_MIN / 2;

int64_t samplesOf(int64_t ms) {
  return ms * sampleRate / 1000;
}

int64_t samplesBetween(int64_t fromNs, int64_t toNs) {
  return (toNs - fromNs) * sampleRate / 1000000000;
}

int64_t mapped(int64_t atNs) {
  return anchorSample + samplesBetween(anchorNs, atNs);
}

void anchorAt(const ToneChange& c, int64_t s) {
  anchorSample = s + latency;
  anchorNs = c.atNs;
  anchored = true;
  latencyGrew = false;
}

void grow(int64_t late, int64_t s) {
  latency = std::min(samplesOf(kMostLatencyMs), latency + late + bufferSamples);
  latencyGrew = true;
  lastLateAt = s;
}

// Where in the stream a change sounds, decided when the audio thread first sees it at sample s.
int64_t placeChange(const ToneChange& c, int64_t s) {
  const bool idle = !on && s - silentSince >= samplesOf(kRealignSilenceMs);
  if (!anchored) {
    anchorAt(c, s);
  } else if (idle) {
    if (s - lastLateAt >= samplesOf(kCalmMs) && latency > samplesOf(kLatencyMs)) {
      latency = std::max(samplesOf(kLatencyMs), latency / 2);
      latencyGrew = true;
      lastLateAt = s;
    }
    const int64_t at = mapped(c.atNs);
    if (latencyGrew || at < s + latency / 2 || at > s + 3 * latency) anchorAt(c, s);
  }
  // A stop is placed from its own tone's start, so a tone lasts what its stamps say.
  const bool fromStart = (c.hertz == 0 || c.hold) && on;
  int64_t at = fromStart ? toneStartAt + samplesBetween(toneStartNs, c.atNs) : mapped(c.atNs);
  if (c.hold) return s;  // taken at once: it tells how long the tone lasts
  if (c.hertz == 0 && !on && c.atNs <= endedByHoldNs) {
    // The stop of a tone already ended where it belongs: late, but nothing moves.
    if (at < s) grow(s - at, s);
    endedByHoldNs = INT64_MIN;
    return s;
  }
  if (at < s) {
    // Found past its place: it sounds now, and what follows moves with it.
    anchorSample += s - at;
    grow(s - at, s);
    at = s;
  }
  return at;
}

void applyChange(const ToneChange& c, int64_t s) {
  if (c.hold) {
    // A tone ended already (its hold came too late) stays ended.
    if (on && stopAt < 0) {
      const int64_t until = toneStartAt + samplesBetween(toneStartNs, c.atNs);
      if (until > heldUntil) {
        heldUntil = until;
        heldUntilNs = c.atNs;
      }
    }
    return;
  }
  endedByHoldNs = INT64_MIN;
  if (c.hertz != 0) {
    // A new frequency takes over at once, keeping the phase, so the wave has no jump.
    on = true;
    soundingHertz = c.hertz;
    toneStartAt = s;
    toneStartNs = c.atNs;
    stopAt = -1;
    heldUntil = s + samplesOf(kShortestToneMs);
    heldUntilNs = c.atNs;
  } else if (on) {
    const int64_t shortestEnd = toneStartAt + samplesOf(kShortestToneMs);
    stopAt = s > shortestEnd ? s : shortestEnd;
  }
}

void fillAudio(void*, Uint8* stream, int bytes) {
  float* out = reinterpret_cast<float*>(stream);
  const int samples = bytes / static_cast<int>(sizeof(float));
  for (int i = 0; i < samples; ++i) {
    const int64_t s = streamAt + i;
    for (;;) {
      const uint32_t head = queueHead.load(std::memory_order_relaxed);
      if (head == queueTail.load(std::memory_order_acquire)) {
        // Nothing known past the end of the sounding tone's delay: it ends there.
        if (on && stopAt < 0 && s >= heldUntil) {
          stopAt = s;
          endedByHoldNs = heldUntilNs;
        }
        break;
      }
      const ToneChange& c = queue[head % kQueueSize];
      if (!nextPlaced) {
        nextAt = placeChange(c, s);
        nextPlaced = true;
      }
      if (nextAt > s) break;
      applyChange(c, s);
      nextPlaced = false;
      queueHead.store(head + 1, std::memory_order_release);
    }
    if (stopAt >= 0 && s >= stopAt) {
      on = false;
      stopAt = -1;
      silentSince = s;
    }
    const float target = on ? 1.0f : 0.0f;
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
    phase += static_cast<double>(soundingHertz) / sampleRate;
    if (phase >= 1.0) phase -= 1.0;
    out[i] = (phase < 0.5 ? kVolume : -kVolume) * level;
  }
  streamAt += samples;
}

void pushChange(int64_t atNs, uint16_t hertz, bool hold) {
  if (device == 0) return;
  const uint32_t tail = queueTail.load(std::memory_order_relaxed);
  // Full only if the audio thread has stopped taking changes: this one is lost.
  if (tail - queueHead.load(std::memory_order_acquire) == kQueueSize) return;
  queue[tail % kQueueSize] = {atNs, hertz, hold};
  queueTail.store(tail + 1, std::memory_order_release);
}

// ALSA writes a line to stderr for every configuration it fails to open, and SDL tries it
// when it looks for a sound device. The error hook ALSA offers for this is set in the
// library SDL is about to load (dlopen hands both the same copy), so a machine without sound
// gets the one line below instead. Nothing is done where ALSA is not installed.
#ifndef _WIN32
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaErrors() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(quietAlsa);
  // The library stays loaded, so the hook holds until the program ends.
}
#else
void silenceAlsaErrors() {}  // Windows has no ALSA
#endif

void reportNoSound() {
  std::fprintf(stderr, "doviv: no sound device (%s); the game plays without sound\n",
               SDL_GetError());
  std::fflush(stderr);
}

}  // namespace

void openSpeaker() {
  if (device != 0) return;
  silenceAlsaErrors();
  // A fresh stream: nothing queued, nothing sounding, no line-up with the clock yet.
  queueHead.store(queueTail.load());
  streamAt = 0;
  anchored = nextPlaced = on = latencyGrew = gameToneOn = false;
  endedByHoldNs = INT64_MIN;
  stopAt = -1;
  silentSince = INT64_MIN / 2;
  level = 0.0f;
  phase = 0.0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reportNoSound();
    return;
  }
  SDL_AudioSpec want{};
  want.freq = kRequestedRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = fillAudio;
  SDL_AudioSpec have{};
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    reportNoSound();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  sampleRate = have.freq > 0 ? have.freq : kRequestedRate;
  bufferSamples = have.samples > 0 ? have.samples : kBufferSamples;
  latency = samplesOf(kLatencyMs);
  lastLateAt = 0;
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
  gameToneOn = true;
  pushChange(scheduleNowNs(), hertz, false);
}

void stopTone() {
  gameToneOn = false;
  pushChange(scheduleNowNs(), 0, false);
}

void holdTone(int64_t untilNs) {
  if (gameToneOn) pushChange(untilNs, 0, true);
}
