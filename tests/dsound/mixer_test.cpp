// The DirectSound layer on SDL's dummy driver, judged by what its mixer really
// produced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/output.h"
#include "platform/win32/win32.h"
#include "tests/dsound/output_capture.h"

namespace {

using tolvanne::test::asSample16;
using tolvanne::test::caseName;
using tolvanne::test::firstSoundingFrame;
using tolvanne::test::OutputCapture;
using tolvanne::test::waitUntil;

// Default flags for create, so SetVolume, SetPan and SetFrequency are accepted;
// ControlsNeedTheirCapabilities passes 0 to see them refused.
constexpr DWORD kControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

WAVEFORMATEX pcm(WORD channels, WORD bits, DWORD rate) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  // Bytes per frame: stereo 16-bit gives 2 * 16 / 8 = 4, and at 44100 Hz nAvgBytesPerSec becomes
  // 176400.
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.cbSize = 18;
  return format;
}

class Mixer : public testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT here stops the test before its body, so the body can rely on directSound and
    // capture.
    ASSERT_EQ(DirectSoundCreate8(nullptr, &directSound, nullptr), DS_OK);
    capture = std::make_unique<OutputCapture>(directSound);
  }
  void TearDown() override {
    // Buffers are released before the capture and the device object.
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    capture.reset();
    if (directSound) directSound->Release();
  }

  IDirectSoundBuffer* create(WAVEFORMATEX format, DWORD bytes, DWORD flags = kControls) {
    DSBUFFERDESC description = {};
    description.dwSize = DSBUFFERDESC_SIZE_32BIT;
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(directSound->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
    // Kept in `buffers` so TearDown releases it; on failure the EXPECT has already failed and null
    // is returned.
    if (buffer) buffers.push_back(buffer);
    return buffer;
  }

  // 16-bit frames written through Lock and Unlock.
  static void write16(IDirectSoundBuffer* buffer, const std::vector<std::int16_t>& samples) {
    void* first = nullptr;
    DWORD firstBytes = 0;
    void* second = nullptr;
    DWORD secondBytes = 0;
    // Two bytes per 16-bit sample; 2 * 4410 samples give 17640 bytes, the whole 4 * 4410 buffer.
    DWORD bytes = static_cast<DWORD>(samples.size() * 2);
    ASSERT_EQ(buffer->Lock(0, bytes, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    // Locking from offset 0 never wraps, so all bytes must lie in the first region; the samples
    // must fit in the buffer.
    ASSERT_EQ(firstBytes, bytes);
    std::memcpy(first, samples.data(), bytes);
    ASSERT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);
  }

  // Plays a looping buffer until `frames` frames of sound have been mixed; returns the
  // captured output from the first sounding frame on.
  std::vector<float> playAndCapture(IDirectSoundBuffer* buffer, std::size_t frames) {
    // Frames already captured before Play are skipped when searching for the first sound.
    std::size_t before = capture->frames();
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The largest size_t marks "no sounding frame yet", matching what firstSoundingFrame returns.
    std::size_t start = static_cast<std::size_t>(-1);
    bool came = waitUntil([&] {
      start = firstSoundingFrame(capture->samples(), before);
      return start != static_cast<std::size_t>(-1);
    });
    EXPECT_TRUE(came && capture->waitForFrames(start + frames));
    std::vector<float> all = capture->samples();
    // Output is interleaved stereo, two floats per frame; on a timeout or short capture an empty
    // vector comes back, which each caller ASSERTs against.
    if (!came || all.size() < 2 * (start + frames)) return {};
    // Frames start through start + frames - 1, as float indices 2 * start to 2 * (start + frames).
    return std::vector<float>(all.begin() + 2 * start, all.begin() + 2 * (start + frames));
  }

  IDirectSound8* directSound = nullptr;
  std::unique_ptr<OutputCapture> capture;
  std::vector<IDirectSoundBuffer*> buffers;
};

struct GainCase {
  LONG volume;
  LONG pan;
  float left;  // gain of each side
  float right;
};
// Lets gtest print a case readably in failure messages.
void PrintTo(const GainCase& c, std::ostream* out) {
  *out << "volume " << c.volume << " pan " << c.pan;
}

class MixerGain : public Mixer, public testing::WithParamInterface<GainCase> {};

// Each sample is 16384 / 32768 = 0.5 of full scale, so every output side should read 0.5 times its
// gain.
TEST_P(MixerGain, VolumeAndPanScaleEachSideInDecibels) {
  const GainCase& c = GetParam();
  // 4 * 4410 bytes hold 4410 stereo frames, a tenth of a second at 44100 Hz.
  IDirectSoundBuffer* buffer = create(pcm(2, 16, 44100), 4 * 4410);
  ASSERT_NE(buffer, nullptr);
  write16(buffer, std::vector<std::int16_t>(2 * 4410, 16384));
  ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
  ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
  std::vector<float> out = playAndCapture(buffer, 2048);
  ASSERT_FALSE(out.empty());
  // Every 97th frame is checked rather than all 2048.
  for (std::size_t frame = 0; frame < out.size() / 2; frame += 97) {
    EXPECT_NEAR(out[2 * frame], 0.5f * c.left, 1e-4f) << "frame " << frame;
    EXPECT_NEAR(out[2 * frame + 1], 0.5f * c.right, 1e-4f) << "frame " << frame;
  }
}

// Gains are 10 to the power of hundredths of a decibel over 20: volume -400 gives 10^(-0.2) =
// 0.630957; pan -2173 lowers the right side to 10^(-1.0865) = 0.081941; pan 870 lowers the left to
// 0.367282; and -400 with 870 multiplies, 0.630957 * 0.367282 = 0.231739.
INSTANTIATE_TEST_SUITE_P(Mixer, MixerGain,
                         testing::Values(GainCase{0, 0, 1.0f, 1.0f},
                                         GainCase{-400, 0, 0.630957f, 0.630957f},
                                         GainCase{0, -2173, 1.0f, 0.081941f},
                                         GainCase{0, 870, 0.367282f, 1.0f},
                                         GainCase{-400, 870, 0.231739f, 0.630957f}),
                         [](const testing::TestParamInfo<GainCase>& info) {
                           return caseName("volume " + std::to_string(info.param.volume) + " pan " +
                                           std::to_string(info.param.pan));
                         });

// Each out-of-range value is refused without touching the level, so the output still shows the
// -400 gain, 0.5 * 0.630957.
TEST_F(Mixer, RefusedVolumeAndPanLeaveTheLevelAsItWas) {
  IDirectSoundBuffer* buffer = create(pcm(2, 16, 44100), 4 * 4410);
  ASSERT_NE(buffer, nullptr);
  write16(buffer, std::vector<std::int16_t>(2 * 4410, 16384));
  ASSERT_EQ(buffer->SetVolume(-400), DS_OK);
  EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
  std::vector<float> out = playAndCapture(buffer, 1024);
  ASSERT_FALSE(out.empty());
  EXPECT_NEAR(out[0], 0.5f * 0.630957f, 1e-4f);
  EXPECT_NEAR(out[1], 0.5f * 0.630957f, 1e-4f);
}

TEST_F(Mixer, ControlsNeedTheirCapabilities) {
  // Flags 0 give a buffer with no controls, so each control call fails with DSERR_CONTROLUNAVAIL.
  IDirectSoundBuffer* buffer = create(pcm(1, 16, 44100), 44100, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(buffer->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(buffer->SetFrequency(44100), DSERR_CONTROLUNAVAIL);
}

struct RateCase {
  DWORD frequency;
  // Source frames advanced per output frame, also the expected step between consecutive ramp
  // values.
  double framesPerOutputFrame;
};
void PrintTo(const RateCase& c, std::ostream* out) { *out << "frequency " << c.frequency; }

class MixerRate : public Mixer, public testing::WithParamInterface<RateCase> {};

// A mono ramp whose sample k is k + 1: each output frame then steps by the rate ratio,
// interpolated between source frames where the ratio is not whole.
TEST_P(MixerRate, FrequencySetsTheReadRate) {
  const RateCase& c = GetParam();
  constexpr int kFrames = 20000;
  // Mono 16-bit uses two bytes per frame.
  IDirectSoundBuffer* buffer = create(pcm(1, 16, 44100), 2 * kFrames);
  ASSERT_NE(buffer, nullptr);
  std::vector<std::int16_t> ramp(kFrames);
  for (int k = 0; k < kFrames; ++k) ramp[k] = static_cast<std::int16_t>(k + 1);
  write16(buffer, ramp);
  ASSERT_EQ(buffer->SetFrequency(c.frequency), DS_OK);
  std::vector<float> out = playAndCapture(buffer, 4000);
  ASSERT_EQ(out.size(), 8000u);
  int checked = 0;
  for (std::size_t frame = 1; frame < 4000; ++frame) {
    // Multiplying by 32768 turns the float difference back into sample units: at 22050 Hz each
    // output frame moves half a source frame, so consecutive outputs differ by 0.5.
    double step = (out[2 * frame] - out[2 * frame - 2]) * 32768.0;
    // A negative step means the read position went from the ramp's end back to its start.
    if (step < 0) continue;  // the cursor wrapped
    EXPECT_NEAR(step, c.framesPerOutputFrame, 1e-3) << "frame " << frame;
    EXPECT_EQ(out[2 * frame], out[2 * frame + 1]);  // mono on both sides
    ++checked;
  }
  // With at most one wrap in 4000 output frames, even at 88200 Hz where the 20000-frame ramp lasts
  // 10000 output frames, nearly all 3999 steps are checked.
  EXPECT_GT(checked, 3000);
}

// Frequency 0 is expected to read at the buffer's own 44100 Hz, a step of 1.0.
INSTANTIATE_TEST_SUITE_P(Mixer, MixerRate,
                         testing::Values(RateCase{88200, 2.0}, RateCase{44100, 1.0},
                                         RateCase{22050, 0.5}, RateCase{0, 1.0}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return "frequency" + std::to_string(info.param.frequency);
                         });

TEST_F(Mixer, LoopingCursorWrapsWithinTheBuffer) {
  // 11025 frames of 4 bytes each make 44100 bytes.
  constexpr DWORD kBytes = 4 * 11025;  // a quarter of a second, 16-bit stereo
  IDirectSoundBuffer* buffer = create(pcm(2, 16, 44100), kBytes);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD previous = 0;
  int wraps = 0;
  EXPECT_TRUE(waitUntil([&] {
    // Preset to the buffer size so a cursor left unwritten fails the check below.
    DWORD cursor = kBytes;
    EXPECT_EQ(buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
    EXPECT_LT(cursor, kBytes);
    // A multiple of 4, the frame size of 16-bit stereo, so the cursor never lands inside a frame.
    EXPECT_EQ(cursor % 4, 0u);
    if (cursor < previous) ++wraps;
    previous = cursor;
    // Two wraps mean the cursor has gone around the quarter-second buffer at least twice.
    return wraps >= 2;
  }));
}

TEST_F(Mixer, StopHoldsTheCursorAndPlayResumesThere) {
  constexpr int kFrames = 44100;
  IDirectSoundBuffer* buffer = create(pcm(1, 16, 44100), 2 * kFrames);
  ASSERT_NE(buffer, nullptr);
  std::vector<std::int16_t> ramp(kFrames);
  // Values run from 1 to 30000, inside int16 range and never zero.
  for (int k = 0; k < kFrames; ++k) ramp[k] = static_cast<std::int16_t>(k % 30000 + 1);
  write16(buffer, ramp);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD stoppedAt = 0;
  ASSERT_TRUE(waitUntil([&] {
    buffer->GetCurrentPosition(&stoppedAt, nullptr);
    return stoppedAt > 0;
  }));
  ASSERT_EQ(buffer->Stop(), DS_OK);
  // Read again after Stop, since the cursor may have moved between the wait and Stop.
  ASSERT_EQ(buffer->GetCurrentPosition(&stoppedAt, nullptr), DS_OK);

  // Stopped: the cursor stays and the output is silent.
  std::size_t silentFrom = capture->frames();
  // 4096 output frames after Stop must contain no sound and leave the cursor where it was.
  ASSERT_TRUE(capture->waitForFrames(silentFrom + 4096));
  DWORD still = 0;
  buffer->GetCurrentPosition(&still, nullptr);
  EXPECT_EQ(still, stoppedAt);
  std::vector<float> silent = capture->samples();
  EXPECT_EQ(firstSoundingFrame(silent, silentFrom), static_cast<std::size_t>(-1));

  // Play picks up at the frame where Stop left the cursor.
  std::vector<float> resumed = playAndCapture(buffer, 16);
  ASSERT_FALSE(resumed.empty());
  // For 16-bit mono the byte cursor halved is the frame index: a cursor at 8820 resumes at
  // ramp[4410], value 4411.
  EXPECT_EQ(asSample16(resumed[0]), ramp[stoppedAt / 2]);
  EXPECT_EQ(asSample16(resumed[2]), ramp[stoppedAt / 2 + 1]);

  // SetCurrentPosition(0) makes the next Play start at the buffer's start.
  ASSERT_EQ(buffer->Stop(), DS_OK);
  ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
  std::vector<float> restarted = playAndCapture(buffer, 16);
  ASSERT_FALSE(restarted.empty());
  EXPECT_EQ(asSample16(restarted[0]), ramp[0]);
}

TEST_F(Mixer, EightBitAndTwentyFourBitSamplesReachFullScale) {
  // One mono frame per byte, so 4410 bytes are a tenth of a second.
  IDirectSoundBuffer* eight = create(pcm(1, 8, 44100), 4410);
  ASSERT_NE(eight, nullptr);
  void* region = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(eight->Lock(0, 4410, &region, &bytes, nullptr, nullptr, 0), DS_OK);
  std::memset(region, 0xC0, bytes);  // +64 of 128
  ASSERT_EQ(eight->Unlock(region, bytes, nullptr, 0), DS_OK);
  std::vector<float> out = playAndCapture(eight, 256);
  ASSERT_FALSE(out.empty());
  // Mono output reaches both sides at the same level.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  eight->Stop();

  // Stereo 24-bit takes 6 bytes per frame.
  IDirectSoundBuffer* wide = create(pcm(2, 24, 44100), 6 * 4410);
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(wide->Lock(0, 6 * 4410, &region, &bytes, nullptr, nullptr, 0), DS_OK);
  auto* p = static_cast<std::uint8_t*>(region);
  for (DWORD at = 0; at < bytes; at += 6) {
    // Each sample is three little-endian bytes, so the top byte carries the sign: 0xC0 is negative
    // and 0x40 positive.
    const std::uint8_t frame[6] = {0x00, 0x00, 0xC0, 0x00, 0x00, 0x40};  // -0.5, +0.5
    std::memcpy(p + at, frame, 6);
  }
  ASSERT_EQ(wide->Unlock(region, bytes, nullptr, 0), DS_OK);
  out = playAndCapture(wide, 256);
  ASSERT_FALSE(out.empty());
  EXPECT_FLOAT_EQ(out[0], -0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
}

TEST_F(Mixer, LockWrapsAtTheEndOfTheBuffer) {
  IDirectSoundBuffer* buffer = create(pcm(2, 16, 44100), 1000);
  ASSERT_NE(buffer, nullptr);
  void* first = nullptr;
  DWORD firstBytes = 0;
  void* second = nullptr;
  DWORD secondBytes = 0;
  // A lock of 300 bytes from 800 in a 1000-byte buffer splits into 200 bytes up to the end and 100
  // from the start; the second region is the buffer's start, 800 bytes before the first.
  ASSERT_EQ(buffer->Lock(800, 300, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
  EXPECT_EQ(firstBytes, 200u);
  EXPECT_EQ(secondBytes, 100u);
  EXPECT_EQ(static_cast<std::uint8_t*>(first) - static_cast<std::uint8_t*>(second), 800);
  EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

  // A region that fits leaves the second pointer null with zero bytes.
  ASSERT_EQ(buffer->Lock(0, 500, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
  EXPECT_EQ(firstBytes, 500u);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondBytes, 0u);
  EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

  // Refused: an offset equal to the size, a length above the size, and a wrapping lock with no
  // place for the second region.
  EXPECT_EQ(buffer->Lock(1000, 4, &first, &firstBytes, &second, &secondBytes, 0),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 1001, &first, &firstBytes, &second, &secondBytes, 0),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(900, 200, &first, &firstBytes, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  std::uint8_t outside[4];
  // A pointer outside the buffer cannot be unlocked.
  EXPECT_EQ(buffer->Unlock(outside, 4, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetCurrentPosition(1000), DSERR_INVALIDPARAM);
}

TEST_F(Mixer, SecondaryBufferAnswersForVersionEightOnly) {
  IDirectSoundBuffer* buffer = create(pcm(2, 16, 44100), 4000);
  ASSERT_NE(buffer, nullptr);
  void* version8 = nullptr;
  // The version 8 interface is the same object and the query adds a reference, released just
  // below.
  ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer8, &version8), DS_OK);
  ASSERT_EQ(version8, static_cast<IDirectSoundBuffer8*>(buffer));
  static_cast<IDirectSoundBuffer8*>(version8)->Release();
  const IID other = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
  // Set to a non-null value so the test can see the refused query clear it.
  void* refused = &version8;
  EXPECT_EQ(buffer->QueryInterface(other, &refused), DSERR_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
}

struct FormatCase {
  const char* what;
  WAVEFORMATEX format;
  DWORD bytes;
  HRESULT result;
};
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.what; }

class MixerFormat : public Mixer, public testing::WithParamInterface<FormatCase> {};

TEST_P(MixerFormat, SecondaryBuffersTakeIntegerPcm) {
  const FormatCase& c = GetParam();
  WAVEFORMATEX format = c.format;
  DSBUFFERDESC description = {};
  description.dwSize = DSBUFFERDESC_SIZE_32BIT;
  description.dwFlags = 0x581E2;
  description.dwBufferBytes = c.bytes;
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  EXPECT_EQ(directSound->CreateSoundBuffer(&description, &buffer, nullptr), c.result) << c.what;
  // A buffer comes back only on success.
  EXPECT_EQ(buffer != nullptr, c.result == DS_OK);
  if (buffer) buffer->Release();
}

WAVEFORMATEX withTag(WAVEFORMATEX format, WORD tag) {
  format.wFormatTag = tag;
  return format;
}
WAVEFORMATEX withAlign(WAVEFORMATEX format, WORD align) {
  format.nBlockAlign = align;
  return format;
}

// Accepted sizes are two seconds each: 16-bit stereo at 176400 bytes per second gives 352800, and
// 6 channels of 24 bits at 18 bytes per frame give 44100 * 36. Format faults answer
// DSERR_BADFORMAT, size faults DSERR_INVALIDPARAM.
INSTANTIATE_TEST_SUITE_P(
    Mixer, MixerFormat,
    testing::Values(FormatCase{"16-bit stereo", pcm(2, 16, 44100), 352800, DS_OK},
                    FormatCase{"8-bit mono 8 kHz", pcm(1, 8, 8000), 16000, DS_OK},
                    FormatCase{"16-bit mono 48 kHz", pcm(1, 16, 48000), 192000, DS_OK},
                    FormatCase{"24-bit 6 channels", pcm(6, 24, 44100), 44100 * 36, DS_OK},
                    FormatCase{"float tag", withTag(pcm(2, 32, 44100), 3), 352800, DSERR_BADFORMAT},
                    FormatCase{"12 bits", pcm(1, 12, 44100), 1000, DSERR_BADFORMAT},
                    FormatCase{"0 channels", pcm(0, 16, 44100), 1000, DSERR_BADFORMAT},
                    FormatCase{"9 channels", pcm(9, 16, 44100), 1800, DSERR_BADFORMAT},
                    FormatCase{"rate 99", pcm(2, 16, 99), 1000, DSERR_BADFORMAT},
                    FormatCase{"rate 200001", pcm(2, 16, 200001), 1000, DSERR_BADFORMAT},
                    FormatCase{"block align 3", withAlign(pcm(2, 16, 44100), 3), 1000,
                               DSERR_BADFORMAT},
                    FormatCase{"size 0", pcm(2, 16, 44100), 0, DSERR_INVALIDPARAM},
                    FormatCase{"size past the maximum", pcm(2, 16, 44100), DSBSIZE_MAX + 1,
                               DSERR_INVALIDPARAM}),
    [](const testing::TestParamInfo<FormatCase>& info) { return caseName(info.param.what); });

TEST_F(Mixer, BufferDescriptionsAreChecked) {
  WAVEFORMATEX format = pcm(2, 16, 44100);
  DSBUFFERDESC description = {};
  description.dwSize = DSBUFFERDESC_SIZE_32BIT;
  description.dwBufferBytes = 4000;
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;

  DSBUFFERDESC wrongSize = description;
  // 20 matches neither accepted size.
  wrongSize.dwSize = 20;
  EXPECT_EQ(directSound->CreateSoundBuffer(&wrongSize, &buffer, nullptr), DSERR_INVALIDPARAM);
  DSBUFFERDESC native = description;
  // The native structure size is accepted as well as the 32-bit one.
  native.dwSize = sizeof(DSBUFFERDESC);
  ASSERT_EQ(directSound->CreateSoundBuffer(&native, &buffer, nullptr), DS_OK);
  buffer->Release();
  DSBUFFERDESC noFormat = description;
  noFormat.lpwfxFormat = nullptr;
  EXPECT_EQ(directSound->CreateSoundBuffer(&noFormat, &buffer, nullptr), DSERR_INVALIDPARAM);
  int outer = 0;
  // Any non-null outer pointer is refused as aggregation.
  EXPECT_EQ(directSound->CreateSoundBuffer(&description, &buffer, &outer), DSERR_NOAGGREGATION);

  // The primary buffer: no size, no format; held, never sounded.
  DSBUFFERDESC primary = {};
  primary.dwSize = DSBUFFERDESC_SIZE_32BIT;
  // A primary buffer is described by flags alone, with no size and no format.
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  ASSERT_EQ(directSound->CreateSoundBuffer(&primary, &buffer, nullptr), DS_OK);
  void* version8 = nullptr;
  // The primary buffer has no version 8 interface and refuses to play.
  EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer8, &version8), DSERR_NOINTERFACE);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_INVALIDCALL);
  buffer->Release();
  // A primary buffer given a size is refused.
  primary.dwBufferBytes = 4000;
  EXPECT_EQ(directSound->CreateSoundBuffer(&primary, &buffer, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(Mixer, BuffersOutliveTheirDirectSoundObject) {
  IDirectSoundBuffer* buffer = create(pcm(2, 16, 44100), 4 * 4410);
  ASSERT_NE(buffer, nullptr);
  write16(buffer, std::vector<std::int16_t>(2 * 4410, 1000));
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The capture and the device object go first; the playing buffer must keep its own mixing alive.
  capture.reset();
  directSound->Release();
  directSound = nullptr;
  DWORD first = 0;
  ASSERT_TRUE(waitUntil([&] {
    DWORD cursor = 0;
    buffer->GetCurrentPosition(&cursor, nullptr);
    // The first non-zero cursor is kept; the wait ends once a later reading differs from it.
    if (first == 0) first = cursor;
    return cursor != first && first != 0;
  }));
}

LRESULT plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Mixer, CooperativeLevelNeedsAWindow) {
  // A null window is refused.
  EXPECT_EQ(directSound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = plainProc;
  windowClass.lpszClassName = "DSOUNDTESTWINDOW";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "DSOUNDTESTWINDOW", "t", WS_VISIBLE | WS_CAPTION, 0, 0, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(directSound->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
  // Level 5 is refused while DSSCL_PRIORITY on the same window is accepted.
  EXPECT_EQ(directSound->SetCooperativeLevel(window, 5), DSERR_INVALIDPARAM);
  DestroyWindow(window);
  // Once the window is destroyed its handle is refused.
  EXPECT_EQ(directSound->SetCooperativeLevel(window, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
}

TEST(DirectSoundCreate8, OffersTheDefaultDeviceOnly) {
  IDirectSound8* directSound = nullptr;
  const GUID device = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // A non-null device GUID is refused with DSERR_NODRIVER and the out pointer stays null.
  EXPECT_EQ(DirectSoundCreate8(&device, &directSound, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(directSound, nullptr);
  // A null out pointer is refused.
  EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
}

}  // namespace
