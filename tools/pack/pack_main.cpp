// tolvanne-pack list ARCHIVE | extract ARCHIVE NAME [OUT] | create [--key HEX64] ARCHIVE
// [NAME=]FILE...: lists, extracts and writes data archives. Errors: one line on standard
// error and exit status 1; usage errors exit 2.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/pack_archive.h"
#include "io/pack_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: tolvanne-pack list ARCHIVE | extract ARCHIVE NAME [OUT] | "
    "create [--key HEX64] ARCHIVE [NAME=]FILE...";

// Closes through the unique_ptr when a File leaves scope; where a close error matters, the code
// releases the pointer and calls fclose itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int usage() {
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tolvanne-pack: %s\n", message.c_str());
  return 1;
}

// Returns 0 when the archive opened. Otherwise it prints the one-line refusal and returns exit
// status 1, so callers pass a nonzero result straight out. errno is read at once, while it still
// holds the reason open failed.
int openArchive(PackArchive* archive, const char* path) {
  switch (archive->open(path)) {
    case 0:
      return 0;
    case kPackNotFound:
      return fail(std::string(path) + ": cannot open: " + std::strerror(errno));
    case kPackNoMemory:
      return fail(std::string(path) + ": directory too large");
    default:
      return fail(std::string(path) + ": not an archive");
  }
}

int list(const char* path) {
  PackArchive archive;
  if (int status = openArchive(&archive, path)) return status;
  // One tab-separated line per directory entry, in directory order: name, size, offset.
  for (std::int32_t i = 0; i < archive.count; ++i) {
    const PackEntry& entry = archive.directory[i];
    std::printf("%s\t%u\t%u\n", entry.name, entry.size, entry.offset);
  }
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the listing");
}

int extract(const char* path, const char* name, const char* outPath) {
  PackArchive archive;
  if (int status = openArchive(&archive, path)) return status;
  PackCursor cursor;
  if (findEntry(archive, &cursor, name) != 0) {
    return fail(std::string(path) + ": no entry '" + name + "'");
  }
  File outFile;
  std::FILE* out = stdout;
  if (outPath) {
    outFile.reset(std::fopen(outPath, "wb"));
    if (!outFile) return fail(std::string(outPath) + ": cannot create: " + std::strerror(errno));
    out = outFile.get();
  }
  // A failed extraction to a file closes and deletes it so no partial output remains; on standard
  // output what was written stays.
  auto failAndRemove = [&](const std::string& message) {
    if (outPath) {
      outFile.reset();
      std::remove(outPath);
    }
    return fail(message);
  };
  std::vector<std::uint8_t> chunk(65536);
  // Reads in 64 KiB pieces until the cursor reaches the entry's size; readEntry returning 0 or
  // 0xFFFFFFFF ends the loop with an error, so a short archive cannot make it spin.
  while (cursor.position < cursor.size) {
    std::uint32_t got =
        readEntry(&archive, &cursor, chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    if (got == 0 || got == 0xFFFFFFFF) {
      return failAndRemove(std::string(path) + ": entry '" + name + "' is cut short");
    }
    if (std::fwrite(chunk.data(), 1, got, out) != got) {
      return failAndRemove(std::string(outPath ? outPath : "standard output") + ": write failed");
    }
  }
  if (std::fflush(out) != 0) return failAndRemove("write failed");
  // release hands the file to fclose so the unique_ptr does not close it a second time; a failing
  // close, which can lose buffered data, counts as a failed write.
  if (outPath && std::fclose(outFile.release()) != 0) return failAndRemove("write failed");
  return 0;
}

// Appends the file's bytes to *bytes; false when it cannot be opened or a read fails. An empty
// file gives true with nothing appended.
bool readWhole(const std::string& path, std::vector<std::uint8_t>* bytes) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  return !std::ferror(file.get());
}

int create(int argc, char** argv) {
  int next = 0;
  std::optional<std::array<std::uint8_t, 32>> key;
  // --key is recognized only before the archive path; parsePackKey turns its hex text into the
  // 32-byte array or refuses it.
  if (next < argc && std::strcmp(argv[next], "--key") == 0) {
    if (next + 1 >= argc) return usage();
    std::array<std::uint8_t, 32> parsed;
    if (!parsePackKey(argv[next + 1], &parsed)) return usage();
    key = parsed;
    next += 2;
  }
  if (argc - next < 2) return usage();
  const char* archivePath = argv[next++];

  std::vector<PackInput> inputs;
  for (; next < argc; ++next) {
    std::string argument = argv[next];
    PackInput input;
    std::string filePath;
    // Split at the first '=': "a/b.png=build/x.png" stores build/x.png under the name a/b.png.
    // Without '=', the name is the path's last component, so "build/x.png" becomes x.png.
    std::size_t equals = argument.find('=');
    if (equals != std::string::npos) {
      input.name = argument.substr(0, equals);
      filePath = argument.substr(equals + 1);
    } else {
      filePath = argument;
      input.name = std::filesystem::path(argument).filename().string();
    }
    if (!readWhole(filePath, &input.data)) {
      return fail(filePath + ": cannot read: " + std::strerror(errno));
    }
    inputs.push_back(std::move(input));
  }

  std::string error;
  std::vector<std::uint8_t> bytes = buildArchive(std::move(inputs), key, &error);
  // An empty result is buildArchive's refusal, with its reason in error.
  if (bytes.empty()) return fail(error);
  File out(std::fopen(archivePath, "wb"));
  if (!out) return fail(std::string(archivePath) + ": cannot create: " + std::strerror(errno));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  // fclose runs even after a short fwrite, and either failure removes the half-written archive.
  written = std::fclose(out.release()) == 0 && written;
  if (!written) {
    std::remove(archivePath);
    return fail(std::string(archivePath) + ": write failed");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "list" && argc == 3) return list(argv[2]);
  if (command == "extract" && (argc == 4 || argc == 5)) {
    return extract(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (command == "create") return create(argc - 2, argv + 2);
  return usage();
}
