// tolvanne-inspect image FILE: what loadRawImage makes of a raw image, as JSON
// {"width", "height", "edge"}.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "io/regular_file.h"
#include "io/stream_reader.h"
#include "io/texture_loader.h"
#include "tools/inspect/inspect_commands.h"
#include "tools/inspect/inspect_device.h"

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "tolvanne-inspect: %s\n", message.c_str());
  return 1;
}

}  // namespace

int inspectImage(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: tolvanne-inspect image FILE\n");
    return 2;
  }
  const std::string path = argv[0];

  // The header first, so that a file that is no raw image needs no device.
  RawImageHeader header;
  {
    StreamReader reader;
    if (reader.openFile(path.c_str()) != 0) return refuse(path + ": cannot open");
    if (reader.allocateBuffer() != 0) return refuse("out of memory");
    if (readRawImageHeader(&reader, &header) != 0) return refuse(path + ": not a raw image");
  }
  if (header.width <= 0 || header.height <= 0) {
    return refuse(path + ": not a raw image (width " + std::to_string(header.width) + ", height " +
                  std::to_string(header.height) + ")");
  }

  InspectDevice device;
  std::string error;
  if (!device.create(&error)) return refuse(error);
  std::FILE* file = openRegularFile(path.c_str());
  if (!file) return refuse(path + ": cannot open");
  struct stat info = {};
  std::uint64_t size =
      fstat(fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  IDirect3DTexture9* texture = nullptr;
  // The device explains a refused texture on standard error; the tool's own line below
  // says it instead, so that a refusal stays one line.
  std::fflush(stderr);
  int savedStderr = dup(2);
  int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, 2);
  RawImageStatus status;
  int result = loadRawImage(device.device, &texture, FileSlotCallbacks.read, &file, size, &status);
  std::fflush(stderr);
  if (savedStderr >= 0) dup2(savedStderr, 2);
  if (savedStderr >= 0) close(savedStderr);
  if (devNull >= 0) close(devNull);
  FileSlotCallbacks.close(&file);
  if (result != 0) {
    return refuse(path + ": not a raw image (" + status.message + ")");
  }
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  texture->Release();

  nlohmann::ordered_json json = {
      {"width", header.width}, {"height", header.height}, {"edge", desc.Width}};
  std::printf("%s\n", json.dump().c_str());
  return 0;
}
