// The run's sound device and the search for the music: loose file first, then the
// mounted archive.
#include "sound/sound_setup.h"

#include <gtest/gtest.h>

#include <array>
#include <new>

#include "app/app_state.h"
#include "io/pack_archive.h"
#include "io/pack_writer.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace tolvanne::test;

// Switches the process's working directory to `path` for its own lifetime and restores the earlier
// one when destroyed. The tests place BGM.wav and the archive in the temp folder and rely on the
// music search finding them from there.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Every byte the player's fills deliver for `bytes` bytes of sound.
Bytes filled(CDirectSoundWave* player, std::size_t bytes) {
  // Starts from a zeroed buffer. A result of 0 means the sound has not ended, which is what the
  // player's default looping gives.
  Bytes out(bytes);
  EXPECT_EQ(player->fillBuffer(out.data(), static_cast<std::uint32_t>(bytes)), 0);
  return out;
}

class MusicSearch : public SoundTest {
 protected:
  void TearDown() override {
    player.close();  // before the archive it may read from goes
    // Unmounts after the close. The base TearDown then closes the player once more and releases
    // the device.
    unmountArchive();
    SoundTest::TearDown();
  }
  void writeArchive(const Bytes& wave) {
    std::array<std::uint8_t, 32> key = {};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::string error;
    // Packs the music with an unrelated 100-byte entry beside it. An empty result means the build
    // failed, with the reason in `error`.
    Bytes archive = buildArchive({{"BGM.wav", wave}, {"Other.bin", Bytes(100, 7)}}, key, &error);
    ASSERT_FALSE(archive.empty()) << error;
    // Written into the temp folder, where mountArchive(nullptr) finds it once InFolder has
    // switched there.
    writeFile(folder.path() / kArchiveFileName, archive);
  }

  // Default format, which is 16-bit stereo: 30000 frames make a 120000-byte data chunk.
  const Bytes music = waveFile({}, pcm16(distinctStereo(30000)));
};

TEST_F(MusicSearch, ArchiveEntryPlaysTheSameSoundAsTheLooseFile) {
  writeArchive(music);
  // The loose copy sits in a subfolder, so the search misses it and must take the archive entry.
  // `fromFile` opens it by its path as the reference.
  std::filesystem::path loose = folder.path() / "loose" / "BGM.wav";
  std::filesystem::create_directory(loose.parent_path());
  writeFile(loose, music);
  InspectablePlayer fromFile;
  ASSERT_EQ(fromFile.open(directSound, loose.c_str()), 0);

  InFolder in(folder.path());
  mountArchive(nullptr);
  ASSERT_NE(mountedArchive(), nullptr);
  ASSERT_EQ(openMusic(&player, directSound), 0);

  EXPECT_EQ(player.dataOffsetValue(), fromFile.dataOffsetValue());
  EXPECT_EQ(player.dataSizeValue(), fromFile.dataSizeValue());
  EXPECT_EQ(std::memcmp(&player.soundFormat(), &fromFile.soundFormat(), sizeof(WAVEFORMATEX)), 0);
  // Three passes of the looping sound, byte for byte.
  const std::size_t bytes = 3 * fromFile.dataSizeValue() + 1000;
  EXPECT_EQ(filled(&player, bytes), filled(&fromFile, bytes));
}

TEST_F(MusicSearch, LooseFileComesFirst) {
  // The archive's music is the same length but every sample is 5, so the bytes filled show which
  // copy was chosen.
  writeArchive(waveFile({}, pcm16(std::vector<std::int16_t>(2 * 30000, 5))));
  writeFile(folder.path() / "BGM.wav", music);
  InFolder in(folder.path());
  mountArchive(nullptr);
  ASSERT_EQ(openMusic(&player, directSound), 0);
  // waveFile puts the data chunk last, so the final 4 * 30000 bytes are the loose file's data.
  Bytes expected(music.end() - 4 * 30000, music.end());
  EXPECT_EQ(filled(&player, expected.size()), expected);
}

TEST_F(MusicSearch, MusicFoundNowhereIsReported) {
  InFolder in(folder.path());
  mountArchive(nullptr);  // no archive here: loose files only
  testing::internal::CaptureStderr();
  EXPECT_EQ(openMusic(&player, directSound), -1);
  std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("Error!!: ファイルのオープンに失敗しました \"BGM.wav\""), std::string::npos)
      << error;
  // A failed open leaves nothing to play.
  EXPECT_EQ(player.play(-1, 0), -1);
}

TEST_F(MusicSearch, RefusedLooseFileAndArchiveEntryAreNamedWithTheWalksReason) {
  writeArchive(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  // The loose file is a WAVE form with no chunks, and the archive entry is an AVI form. Each
  // refusal is printed in search order, before the final error.
  writeFile(folder.path() / "BGM.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  InFolder in(folder.path());
  mountArchive(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(openMusic(&player, directSound), -1);
  // The archive's record is freed (the leak checker would see it otherwise).
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BGM.wav: refused: no \"fmt \" chunk\n"
            "BGM.wav in DataC.pac: refused: not a \"WAVE\" form\n"
            "Error!!: ファイルのオープンに失敗しました \"BGM.wav\"\n");
}

// Default handling only, enough for CreateWindowExA to succeed.
LRESULT plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The record's destructor belongs to the application; these tests build the record in
// place and release what setUpSound made themselves.
class SoundSetUp : public testing::Test {
 protected:
  // Placement-new into `storage`, because the record's destructor is never run here.
  void SetUp() override { app = new (storage) AppState; }
  void TearDown() override {
    if (app->primaryBuffer) app->primaryBuffer->Release();
    if (app->directSound) app->directSound->Release();
  }
  alignas(AppState) unsigned char storage[sizeof(AppState)];
  AppState* app = nullptr;
};

TEST_F(SoundSetUp, CreatesTheDeviceAndThePrimaryBufferForTheMainWindow) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = plainProc;
  windowClass.lpszClassName = "SOUNDSETUPWINDOW";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  app->mainWindow = CreateWindowExA(0, "SOUNDSETUPWINDOW", "t", WS_VISIBLE | WS_CAPTION, 0, 0, 320,
                                    240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(app->mainWindow, nullptr);
  EXPECT_EQ(setUpSound(app), 1);
  EXPECT_NE(app->directSound, nullptr);
  EXPECT_NE(app->primaryBuffer, nullptr);
  DestroyWindow(app->mainWindow);
}

TEST_F(SoundSetUp, FailsWithoutAWindowAndLeavesTheDeviceForRelease) {
  // The window handle is left unset, so the device is created but the primary buffer is not.
  // TearDown releases the device.
  EXPECT_EQ(setUpSound(app), 0);
  EXPECT_NE(app->directSound, nullptr);
  EXPECT_EQ(app->primaryBuffer, nullptr);
}

}  // namespace
