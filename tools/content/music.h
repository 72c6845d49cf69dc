// The background music: a short piece in A minor with pads, bass, arpeggio, a lead and
// drums, synthesised so that its end runs straight into its start.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

constexpr int kMusicRate = 44100;
constexpr int kMusicBeatsPerMinute = 98;
constexpr int kMusicSamplesPerBeat = kMusicRate * 60 / kMusicBeatsPerMinute;  // 27 000
constexpr int kMusicBars = 12;
constexpr int kMusicFrames = kMusicSamplesPerBeat * 4 * kMusicBars;  // 29.39 s

// Interleaved stereo, -1..1, kMusicFrames frames.
std::vector<float> renderMusic();

// A RIFF WAVE file of 16-bit stereo samples at 44 100 Hz, with a LIST chunk of text
// between "fmt " and "data".
std::vector<std::uint8_t> waveFile(const std::vector<float>& interleaved);

}  // namespace content
