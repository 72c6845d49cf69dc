// Where loadScene finds the scene: the loose file first, then the mounted archive, and
// the file-open error when neither holds a loadable one.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "io/open_failure.h"
#include "io/pack_archive.h"
#include "io/pack_writer.h"
#include "tests/io/io_test_files.h"
#include "tests/scene/scene_test_files.h"
#include "tests/support/fifo.h"
#include "tests/support/headless_device.h"
#include "tests/support/temp_dir.h"

namespace tolvanne::test {
namespace {

// A scene whose single camera has the given field of view.
std::vector<std::uint8_t> cameraScene(float fieldOfView) {
  // The writer is filled in order: the two counts, one camera chunk that carries only the field of
  // view, then an empty kTagMoti chunk; finishScene returns the bytes.
  SceneWriter w = beginScene();
  writeValue(&w, kTagMotn, 1);
  writeValue(&w, kTagCamn, 1);
  beginChunk(&w, kTagCam);
  writeFloatValue(&w, kTagFovy, fieldOfView);
  endChunk(&w);
  beginChunk(&w, kTagMoti);
  endChunk(&w);
  return finishScene(&w);
}

std::vector<std::uint8_t> archiveWith(const std::vector<std::uint8_t>& scene) {
  std::array<std::uint8_t, 32> key;
  // A fixed key built from the index, wrapping modulo 256 (i = 7 gives 264, stored as 8), so every
  // archive in these tests is built with the same key.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 5);
  std::string error;
  std::vector<std::uint8_t> archive = buildArchive({{kSceneFileName, scene}}, key, &error);
  // A failed build is reported with its reason, but the empty archive is still returned, so the
  // test goes on and fails where it loads.
  EXPECT_FALSE(archive.empty()) << error;
  return archive;
}

class SceneSources : public HeadlessDeviceTest {
 protected:
  // Runs after every test, so the next one starts with no scene data held and nothing mounted.
  void TearDown() override {
    releaseScene(&scene);
    unmountArchive();
  }

  // loadScene in the temporary folder; returns its result and what it wrote to stderr.
  int loadHere(std::string* messages) {
    // loadScene is given no folder, so the files written under dir.path() are reached only through
    // the working directory held here for the call.
    WorkingDirectory here(dir.path());
    mountArchive(nullptr);
    // Capture starts just before the load and ends just after it, so the messages compared are
    // exactly those printed during the load.
    testing::internal::CaptureStderr();
    const int result = loadScene(device(), &scene);
    *messages = testing::internal::GetCapturedStderr();
    return result;
  }

  TempDir dir;
  SceneData scene;
};

TEST_F(SceneSources, TheLooseFileComesFirst) {
  // The two fields of view differ, so the value read shows which source was used; the empty
  // message shows the archive was never reported.
  writeBytes(dir.path() / kSceneFileName, cameraScene(0.5f));
  writeBytes(dir.path() / kArchiveFileName, archiveWith(cameraScene(0.9f)));
  std::string messages;
  ASSERT_EQ(loadHere(&messages), 0);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.5f);
  EXPECT_EQ(messages, "");
}

TEST_F(SceneSources, ALooseFileThatIsNotASceneIsNamedWithoutABoxAndTheArchiveLoads) {
  // Eight bytes beginning with a RIFF tag: readable, but not a scene, so the file is refused with
  // a one-line reason and no error box.
  writeBytes(dir.path() / kSceneFileName, {'R', 'I', 'F', 'F', 0, 0, 0, 0});
  writeBytes(dir.path() / kArchiveFileName, archiveWith(cameraScene(0.9f)));
  std::string messages;
  ASSERT_EQ(loadHere(&messages), 0);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.9f);
  EXPECT_EQ(messages, "Scene.lmf: refused: not a scene file (no \"3DML\" header)\n");
}

TEST_F(SceneSources, ALooseFifoIsPassedOverWithoutWaitingForAWriter) {
  ASSERT_TRUE(makeFifo(dir.path() / kSceneFileName));
  writeBytes(dir.path() / kArchiveFileName, archiveWith(cameraScene(0.9f)));
  std::string messages;
  // Neither 0 nor -1, so a load that never returned cannot pass the result check.
  int result = -2;
  // Opening a FIFO for reading would wait for a writer; the helper checks that the load returns
  // while none ever opens it.
  EXPECT_TRUE(
      returnsWithoutAWriter(dir.path() / kSceneFileName, [&] { result = loadHere(&messages); }));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.9f);
  EXPECT_EQ(messages, "Scene.lmf: refused: cannot open \"Scene.lmf\": not a regular file\n");
}

TEST_F(SceneSources, TheArchiveAloneIsEnough) {
  writeBytes(dir.path() / kArchiveFileName, archiveWith(cameraScene(0.7f)));
  std::string messages;
  ASSERT_EQ(loadHere(&messages), 0);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.7f);
}

TEST_F(SceneSources, NeitherSourceReportsTheFileOnce) {
  std::string messages;
  // With no loose file and no archive, the result is -1 and the output is a single error box with
  // no refusal lines before it.
  EXPECT_EQ(loadHere(&messages), -1);
  EXPECT_EQ(messages, "Error!!: ファイルのオープンに失敗しました \"Scene.lmf\"\n");
}

TEST_F(SceneSources, ABrokenSceneInBothPlacesIsNamedTwiceThenReported) {
  std::vector<std::uint8_t> broken = cameraScene(0.5f);
  // Cut three bytes short, so both copies fail in the same way and give the same reason.
  broken.resize(broken.size() - 3);
  writeBytes(dir.path() / kSceneFileName, broken);
  writeBytes(dir.path() / kArchiveFileName, archiveWith(broken));
  std::string messages;
  EXPECT_EQ(loadHere(&messages), -1);
  // Each source with the reader's reason, then the box.
  const std::string why = "at byte 52: the data ends early";
  EXPECT_EQ(messages, "Scene.lmf: refused: " + why + "\nScene.lmf in DataC.pac: refused: " + why +
                          "\nError!!: ファイルのオープンに失敗しました \"Scene.lmf\"\n");
}

TEST_F(SceneSources, LoadSceneFileReadsAnyPathAndRefusesAMissingOne) {
  const std::string path = (dir.path() / "other.lmf").string();
  writeBytes(path, cameraScene(0.25f));
  ASSERT_EQ(loadSceneFile(&scene, device(), path.c_str()), 0);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.25f);
  SceneReadStatus status;
  // The second call reuses the scene loaded just before; a path that does not exist gives -1 and
  // kNotFound in the status.
  EXPECT_EQ(loadSceneFile(&scene, device(), (dir.path() / "none.lmf").c_str(), &status), -1);
  EXPECT_EQ(status.fault, SceneFault::kNotFound);
  EXPECT_EQ(scene.cameraCount, 0);  // released before the attempt
}

}  // namespace
}  // namespace tolvanne::test
