/*
 * Synthesises a looping stereo piece and packs it as a WAVE file. renderMusic writes every
 * instrument, note by note, into two Rings: a dry bus and a send bus. Ring::add wraps frame
 * positions round the loop, so tails that run past the end land at the start. echo then adds the
 * send bus and its echoes onto a copy of the dry bus, and the result is normalised and
 * interleaved. The snare and hat voices draw from one shared Noise, so the order of their calls
 * fixes the drum sound; waveFile turns the floats into 16-bit PCM with a LIST text chunk.
 */
#include "tools/content/music.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace content {

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr int kFrames = kMusicFrames;
// Kept as double so fractional beats such as 0.25 scale to exact frame offsets. At 27 000 frames a
// beat, a bar is 108 000 frames and the loop is 1 296 000.
constexpr double kBeat = kMusicSamplesPerBeat;

// Equal-tempered pitch from a MIDI note number: note 69 gives 440 Hz and every 12 steps double it,
// so 57 gives 220 Hz and 81 gives 880 Hz.
float midiFrequency(int note) { return 440.0f * std::pow(2.0f, (note - 69) / 12.0f); }

// The piece is rendered into a ring: a note that runs past the end carries on at the
// start, so the loop point is like any other point of the music.
struct Ring {
  std::vector<float> left = std::vector<float>(kFrames, 0.0f);
  std::vector<float> right = std::vector<float>(kFrames, 0.0f);

  void add(long frame, float value, float pan) {
    // The double modulo is needed because % of a negative long is negative. It wraps any frame
    // into 0..kFrames-1: -5 lands at kFrames-5 and kFrames+10 lands at 10.
    std::size_t i = static_cast<std::size_t>(((frame % kFrames) + kFrames) % kFrames);
    // Constant-power pan, -1 left .. 1 right.
    float angle = (pan + 1.0f) * 0.25f * 3.14159265f;
    // pan -1 gives angle 0 (all left); 0 gives a quarter of π, with both gains about 0.707; 1
    // gives half of π (all right). The two squared gains always sum to 1.
    left[i] += value * std::cos(angle);
    right[i] += value * std::sin(angle);
  }
};

// Linear congruential generator. The top 24 bits of each new state are mapped to -1..1 by scaling
// by 2/2^24 and subtracting 1, so equal seeds give equal sequences.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }

 private:
  std::uint32_t state_;
};

// Band-limited step correction for the sawtooth and pulse oscillators.
float polyBlep(float t, float dt) {
  // t is the oscillator phase in 0..1 and dt is its step per sample. Within one step after the
  // wrap, the correction rises from -1 at t=0 to 0; within one step before the wrap, it rises from
  // 0 to +1. This smooths the +1 to -1 jump of a rising ramp.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

// Linear rise to 1 over attack seconds, hold until length, then linear fall to 0 over release
// seconds. With attack 0.35, t 0.1 gives 0.29; with length 2 and release 0.8, t 2.4 gives 0.5. A
// zero attack skips the rise.
float envelope(float t, float length, float attack, float release) {
  float a = attack > 0.0f ? std::min(1.0f, t / attack) : 1.0f;
  float r = t > length ? std::max(0.0f, 1.0f - (t - length) / release) : 1.0f;
  return a * r;
}

// The arpeggio raises tones[1] and tones[2] one octave and tones[0] one or two octaves; the bass
// line also plays bass+7 and bass+12.
struct Chord {
  int bass;
  int tones[3];
};

// One chord a bar: Am F C G | Am F G E | Dm F G E.
constexpr Chord kChords[kMusicBars] = {
    {45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}},
    {45, {57, 60, 64}}, {41, {57, 60, 65}}, {43, {55, 59, 62}}, {40, {56, 59, 64}},
    {38, {57, 62, 65}}, {41, {57, 60, 65}}, {43, {55, 59, 62}}, {40, {56, 59, 64}},
};

struct Note {
  int bar;
  float beat;
  float length;  // beats
  int pitch;
};

constexpr Note kMelody[] = {
    {0, 0.0f, 1.5f, 76},  {0, 1.5f, 0.5f, 74},  {0, 2.0f, 1.0f, 72},  {0, 3.0f, 1.0f, 69},
    {1, 0.0f, 1.5f, 72},  {1, 1.5f, 0.5f, 69},  {1, 2.0f, 1.0f, 69},  {1, 3.0f, 1.0f, 72},
    {2, 0.0f, 2.0f, 76},  {2, 2.0f, 1.0f, 79},  {2, 3.0f, 1.0f, 76},  {3, 0.0f, 1.5f, 74},
    {3, 1.5f, 0.5f, 71},  {3, 2.0f, 2.0f, 67},  {4, 0.0f, 0.5f, 69},  {4, 0.5f, 0.5f, 72},
    {4, 1.0f, 0.5f, 76},  {4, 1.5f, 0.5f, 81},  {4, 2.0f, 1.5f, 79},  {4, 3.5f, 0.5f, 76},
    {5, 0.0f, 1.0f, 77},  {5, 1.0f, 1.0f, 76},  {5, 2.0f, 1.0f, 72},  {5, 3.0f, 1.0f, 69},
    {6, 0.0f, 1.5f, 74},  {6, 1.5f, 0.5f, 76},  {6, 2.0f, 1.0f, 79},  {6, 3.0f, 1.0f, 74},
    {7, 0.0f, 2.0f, 71},  {7, 2.0f, 1.0f, 68},  {7, 3.0f, 1.0f, 71},  {8, 0.0f, 1.0f, 74},
    {8, 1.0f, 0.5f, 77},  {8, 1.5f, 0.5f, 76},  {8, 2.0f, 2.0f, 74},  {9, 0.0f, 1.0f, 72},
    {9, 1.0f, 1.0f, 77},  {9, 2.0f, 1.5f, 81},  {9, 3.5f, 0.5f, 79},  {10, 0.0f, 1.0f, 79},
    {10, 1.0f, 1.0f, 74}, {10, 2.0f, 1.0f, 71}, {10, 3.0f, 1.0f, 74}, {11, 0.0f, 3.0f, 76},
    {11, 3.0f, 0.5f, 71}, {11, 3.5f, 0.5f, 68},
};

// Frame where a beat of a bar starts, at four beats a bar, rounded: bar 1, beat 1.5 is (4 + 1.5) ×
// 27 000 = 148 500.
long beatFrame(int bar, float beat) {
  return static_cast<long>(std::lround((bar * 4 + beat) * kBeat));
}

void pad(Ring* dry, int bar, int pitch, float gain) {
  // One bar in seconds, 108 000 / 44 100 ≈ 2.449 s. With the 0.8 s release, a pad note runs about
  // 143 290 frames, so it overlaps the next bar; in the last bar it wraps to the start through the
  // ring.
  const float length = static_cast<float>(4.0 * kBeat / kMusicRate);
  const float release = 0.8f;
  const int frames = static_cast<int>((length + release) * kMusicRate);
  for (int osc = 0; osc < 2; ++osc) {
    // Two saws, detuned by ±0.35 % and started at different phases, beat slowly against each
    // other; each is panned to its own side.
    float f = midiFrequency(pitch) * (osc == 0 ? 0.9965f : 1.0035f);
    float dt = f / kMusicRate, phase = osc * 0.37f, low = 0.0f;
    for (int i = 0; i < frames; ++i) {
      float t = static_cast<float>(i) / kMusicRate;
      float saw = 2.0f * phase - 1.0f - polyBlep(phase, dt);
      phase += dt;
      if (phase >= 1.0f) phase -= 1.0f;
      // A slowly opening low-pass.
      float cutoff = 0.05f + 0.04f * std::sin(t * 1.3f + bar);
      // One-pole low-pass: low moves the fraction cutoff of the way towards the saw on each
      // sample. cutoff sways between 0.01 and 0.09, and its phase is offset by the bar number, so
      // each bar opens differently.
      low += cutoff * (saw - low);
      dry->add(beatFrame(bar, 0) + i, low * gain * envelope(t, length, 0.35f, release),
               osc == 0 ? -0.6f : 0.6f);
    }
  }
}

void bass(Ring* dry, long start, float lengthBeats, int pitch, float gain) {
  // Note length in seconds, less 0.03 s so repeated notes separate; frames run 0.08 s beyond it to
  // cover the 0.06 s release. A half-beat note gives 13 500/44 100 − 0.03 ≈ 0.276 s, about 15 700
  // frames.
  const float length = static_cast<float>(lengthBeats * kBeat / kMusicRate) - 0.03f;
  const int frames = static_cast<int>((length + 0.08f) * kMusicRate);
  float f = midiFrequency(pitch), phase = 0.0f;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / kMusicRate;
    float s = std::sin(kTwoPi * phase) + 0.35f * std::sin(2.0f * kTwoPi * phase) +
              0.12f * std::sin(3.0f * kTwoPi * phase);
    phase += f / kMusicRate;
    if (phase >= 1.0f) phase -= 1.0f;
    // body starts at 1 and settles towards 0.55, so each note has a louder onset.
    float body = 0.55f + 0.45f * std::exp(-t * 7.0f);
    dry->add(start + i, s * gain * body * envelope(t, length, 0.004f, 0.06f), 0.0f);
  }
}

void pluck(Ring* send, long start, int pitch, float gain, float pan) {
  const int frames = static_cast<int>(0.6f * kMusicRate);
  float f = midiFrequency(pitch), phase = 0.0f;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / kMusicRate;
    float s =
        std::sin(kTwoPi * phase) + 0.3f * std::sin(2.0f * kTwoPi * phase) * std::exp(-t * 20.0f);
    phase += f / kMusicRate;
    if (phase >= 1.0f) phase -= 1.0f;
    // 3 ms linear attack, an exponential decay, and a linear ramp that reaches 0 at 0.6 s, where
    // the frame count ends. The last frames are therefore near zero rather than cut off.
    float env = std::min(1.0f, t / 0.003f) * std::exp(-t * 8.0f) * std::max(0.0f, 1.0f - t / 0.6f);
    send->add(start + i, s * gain * env, pan);
  }
}

void lead(Ring* send, long start, float lengthBeats, int pitch, float gain) {
  const float length = static_cast<float>(lengthBeats * kBeat / kMusicRate) - 0.02f;
  const int frames = static_cast<int>((length + 0.15f) * kMusicRate);
  float f = midiFrequency(pitch), phase = 0.0f, low = 0.0f;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / kMusicRate;
    // A 5.5 Hz vibrato of ±0.45 % in pitch, faded in over the first quarter second so that note
    // starts are steady.
    float vibrato = 1.0f + 0.0045f * std::sin(kTwoPi * 5.5f * t) * std::min(1.0f, t / 0.25f);
    float dt = f * vibrato / kMusicRate;
    float triangle = 1.0f - 4.0f * std::fabs(phase - 0.5f);
    // Band-limited square: the rising edge sits at phase 0 and the falling edge at phase 0.5. The
    // second correction is therefore taken on the phase shifted by half a cycle, and subtracted.
    float pulse = (phase < 0.5f ? 1.0f : -1.0f) + polyBlep(phase, dt) -
                  polyBlep(std::fmod(phase + 0.5f, 1.0f), dt);
    phase += dt;
    if (phase >= 1.0f) phase -= 1.0f;
    // A fixed one-pole low-pass softens the square before it is mixed under the triangle.
    low += 0.2f * (pulse - low);
    float s = 0.75f * triangle + 0.35f * low;
    send->add(start + i, s * gain * envelope(t, length, 0.015f, 0.12f), 0.1f);
  }
}

void kick(Ring* dry, long start, float gain) {
  const int frames = static_cast<int>(0.4f * kMusicRate);
  float phase = 0.0f;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / kMusicRate;
    // Pitch sweeps from 168 Hz down towards 48 Hz. Phase is integrated from the changing
    // frequency, so the sweep stays continuous.
    float f = 48.0f + 120.0f * std::exp(-t * 32.0f);
    phase += f / kMusicRate;
    // The 1 ms rise avoids a click at the onset; together with the linear fade below, the kick
    // reaches 0 at 0.4 s.
    float s = std::sin(kTwoPi * phase) * std::exp(-t * 7.5f) * std::min(1.0f, t / 0.001f);
    dry->add(start + i, s * gain * std::max(0.0f, 1.0f - t / 0.4f), 0.0f);
  }
}

void snare(Ring* dry, Noise* noise, long start, float gain) {
  const int frames = static_cast<int>(0.28f * kMusicRate);
  float previous = 0.0f, phase = 0.0f;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / kMusicRate;
    float n = noise->next();
    // The first difference of white noise tilts it towards high frequencies. It is mixed with a
    // 185 Hz tone that decays faster than the noise.
    float bright = n - previous;
    previous = n;
    phase += 185.0f / kMusicRate;
    float s = 0.45f * std::sin(kTwoPi * phase) * std::exp(-t * 22.0f) +
              0.55f * bright * std::exp(-t * 15.0f);
    dry->add(start + i, s * gain * std::max(0.0f, 1.0f - t / 0.28f), 0.05f);
  }
}

// decay sets the exponential fall, and length sets both the frame count and the linear fade to
// zero. A closed hat (70, 0.07 s) and the long cymbal (2.2, 1.6 s) therefore share this code.
void hat(Ring* dry, Noise* noise, long start, float gain, float decay, float length) {
  const int frames = static_cast<int>(length * kMusicRate);
  float a = 0.0f, b = 0.0f;
  for (int i = 0; i < frames; ++i) {
    float t = static_cast<float>(i) / kMusicRate;
    float n = noise->next();
    float h1 = n - a;  // two first differences: a steep high-pass
    a = n;
    float h2 = h1 - b;
    b = h1;
    dry->add(start + i, 0.5f * h2 * gain * std::exp(-t * decay) * std::max(0.0f, 1.0f - t / length),
             0.3f);
  }
}

// Ping-pong echo of the send bus, run round the ring until it has settled, so that the
// echoes of the last notes sound at the start.
void echo(const Ring& send, Ring* out, int delay, float feedback, float wet) {
  // l takes the mono sum of the send plus the delayed right line, while r takes only the delayed
  // left, so echoes alternate sides. For i below delay, j lies ahead of i and still holds the
  // previous pass. Three passes therefore carry the tail from the end of the loop into its start.
  std::vector<float> l(kFrames, 0.0f), r(kFrames, 0.0f);
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < kFrames; ++i) {
      int j = (i - delay + kFrames) % kFrames;
      l[i] = 0.5f * (send.left[i] + send.right[i]) + feedback * r[j];
      r[i] = feedback * l[j];
    }
  }
  // The send bus is added dry, and the wet lines are read delay frames back once more, so the
  // first echo comes one delay after the note.
  for (int i = 0; i < kFrames; ++i) {
    int j = (i - delay + kFrames) % kFrames;
    out->left[i] += send.left[i] + wet * l[j];
    out->right[i] += send.right[i] + wet * r[j];
  }
}

}  // namespace

std::vector<float> renderMusic() {
  Ring dry, send;
  // One Noise feeds every snare and hat. Adding, removing or reordering a drum call shifts the
  // noise that every later drum gets.
  Noise noise(2024u);

  for (int bar = 0; bar < kMusicBars; ++bar) {
    const Chord& chord = kChords[bar];
    for (int tone : chord.tones) pad(&dry, bar, tone, 0.055f);

    // Bass: root, a pickup, the fifth and the octave.
    bass(&dry, beatFrame(bar, 0.0f), 1.5f, chord.bass, 0.30f);
    bass(&dry, beatFrame(bar, 1.5f), 0.5f, chord.bass, 0.22f);
    bass(&dry, beatFrame(bar, 2.0f), 1.0f, chord.bass + 7, 0.26f);
    bass(&dry, beatFrame(bar, 3.0f), 0.5f, chord.bass + 12, 0.22f);
    bass(&dry, beatFrame(bar, 3.5f), 0.5f, chord.bass + 7, 0.20f);

    // Arpeggio in eighths, up and back down over the chord and its octave.
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 3, 1};
    for (int step = 0; step < 8; ++step) {
      int index = pattern[step];
      // Index 3 means the first tone two octaves up; the others are one octave up. For Am (57, 60,
      // 64), step 0 plays 69 and step 3 plays 81.
      int pitch = index == 3 ? chord.tones[0] + 24 : chord.tones[index] + 12;
      // Even eighths are louder and panned left; odd ones are softer and panned right.
      pluck(&send, beatFrame(bar, step * 0.5f), pitch, step % 2 ? 0.045f : 0.06f,
            step % 2 ? 0.45f : -0.45f);
    }

    // Drums in sixteenths.
    for (int step = 0; step < 16; ++step) {
      long at = beatFrame(bar, step * 0.25f);
      // Only the last bar has a fill: steps 13, 14 and 15 add snares at gains 0.17, 0.22 and 0.27.
      bool fill = bar == kMusicBars - 1 && step >= 12;
      // Kick on steps 0 and 8 of every bar, plus step 10 in odd bars.
      if (step == 0 || step == 8 || (step == 10 && bar % 2 == 1)) kick(&dry, at, 0.55f);
      if (step == 4 || step == 12) snare(&dry, &noise, at, 0.32f);
      if (fill && step > 12) snare(&dry, &noise, at, 0.12f + 0.05f * (step - 12));
      // Closed hats fall on even steps, with the louder ones on steps 2, 6, 10 and 14. From bar 4,
      // softer and shorter hats fill the odd sixteenths.
      if (step % 2 == 0) hat(&dry, &noise, at, step % 4 == 2 ? 0.16f : 0.09f, 70.0f, 0.07f);
      if (step % 2 == 1 && bar >= 4) hat(&dry, &noise, at, 0.04f, 90.0f, 0.04f);
      // A long open hat on step 14 of bars 3, 7 and 11.
      if (step == 14 && bar % 4 == 3) hat(&dry, &noise, at, 0.10f, 8.0f, 0.35f);
    }
  }
  // A soft cymbal where the loop begins again.
  hat(&dry, &noise, 0, 0.12f, 2.2f, 1.6f);

  for (const Note& note : kMelody) {
    lead(&send, beatFrame(note.bar, note.beat), note.length, note.pitch, 0.11f);
  }

  Ring mix = dry;
  // The delay is three quarters of a beat, 20 250 frames.
  echo(send, &mix, static_cast<int>(kBeat * 0.75), 0.38f, 0.32f);

  float peak = 0.0f;
  for (int i = 0; i < kFrames; ++i) {
    peak = std::max(peak, std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i])));
  }
  // Scales the loudest sample of either channel to 0.89. A silent mix keeps scale 1, avoiding a
  // division by zero.
  const float scale = peak > 0.0f ? 0.89f / peak : 1.0f;
  // Left then right for each frame, so the vector holds 2 × kFrames floats.
  std::vector<float> interleaved(static_cast<std::size_t>(kFrames) * 2);
  for (int i = 0; i < kFrames; ++i) {
    interleaved[2 * static_cast<std::size_t>(i)] = mix.left[i] * scale;
    interleaved[2 * static_cast<std::size_t>(i) + 1] = mix.right[i] * scale;
  }
  return interleaved;
}

namespace {

// Little-endian, low byte first, as RIFF uses.
void put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out->push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

void put16(std::vector<std::uint8_t>* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}

void putTag(std::vector<std::uint8_t>* out, const char* tag) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(tag[i]));
}

// An INFO text: zero-terminated, padded to an even size.
void putInfo(std::vector<std::uint8_t>* out, const char* tag, const std::string& text) {
  // The chunk size counts the text and its terminating zero but not the pad byte. A 12-character
  // text has size 13 and takes 8 + 14 bytes.
  std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
  putTag(out, tag);
  put32(out, size);
  for (char c : text) out->push_back(static_cast<std::uint8_t>(c));
  out->push_back(0);
  if (size % 2) out->push_back(0);
}

}  // namespace

std::vector<std::uint8_t> waveFile(const std::vector<float>& interleaved) {
  std::vector<std::uint8_t> info;
  // The LIST body begins with its form type, followed by the text sub-chunks.
  putTag(&info, "INFO");
  putInfo(&info, "INAM", "Tolvanne Dusk");
  putInfo(&info, "IART", "tolvanne-content");
  putInfo(&info, "ICMT", "Synthesised at build time; loops seamlessly.");

  // Two bytes per sample, with both channels counted, since interleaved holds each.
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
  std::vector<std::uint8_t> out;
  putTag(&out, "RIFF");
  // The RIFF size counts everything after this field: the form type, then each chunk's 8-byte
  // header and body for fmt (16), LIST and data.
  put32(&out, 4 + (8 + 16) + (8 + static_cast<std::uint32_t>(info.size())) + (8 + dataBytes));
  putTag(&out, "WAVE");
  putTag(&out, "fmt ");
  // The fmt body holds the format tag, 2 channels, the rate, the byte rate (rate × 4), the block
  // align of 4 (two 2-byte samples) and 16 bits.
  put32(&out, 16);
  put16(&out, 1);  // PCM
  put16(&out, 2);
  put32(&out, kMusicRate);
  put32(&out, kMusicRate * 4);
  put16(&out, 4);
  put16(&out, 16);
  putTag(&out, "LIST");
  put32(&out, static_cast<std::uint32_t>(info.size()));
  out.insert(out.end(), info.begin(), info.end());
  putTag(&out, "data");
  put32(&out, dataBytes);
  for (float s : interleaved) {
    // Clamped to -1..1 and scaled to ±32767. The cast through int16_t keeps the two's-complement
    // bit pattern for put16.
    long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    put16(&out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return out;
}

}  // namespace content
