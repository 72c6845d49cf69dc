/*
 * Adapts a PackSource to the StreamCallbacks shape, so one set reads either an archive entry
 * through readEntry and its cursor, or a loose C library file. Each operation casts the user
 * pointer back to a PackSource and branches on its kind: entry seeks and tells only move or report
 * the cursor, while file operations go to the handle. The two exported sets differ only in close,
 * where the owning set also deletes the PackSource.
 */
#include "io/pack_source.h"

#include <algorithm>
#include <climits>

namespace {

PackSource* sourceOf(void* user) { return static_cast<PackSource*>(user); }

std::uint32_t sourceRead(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  PackSource* source = sourceOf(user);
  if (!source) return 0;
  if (source->kind == kPackSourceEntry) {
    // The product is taken in 64 bits and capped at 0xFFFFFFFF, so size 4 with count 3 asks for 12
    // bytes, and a larger product asks for the most one call can return.
    std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFF));
    std::uint32_t delivered = readEntry(source->archive, &source->cursor, destination, length);
    // An archive without a file delivers nothing, not the all-bits-set failure value.
    return delivered == 0xFFFFFFFF ? 0 : delivered;
  }
  return source->file
             ? static_cast<std::uint32_t>(std::fread(destination, size, count, source->file))
             : 0;
}

std::int32_t sourceSeek(void* user, std::int64_t offset, std::int32_t origin) {
  PackSource* source = sourceOf(user);
  if (!source) return -1;
  // Both kinds use only the low 32 bits; a loose file reinterprets them as a signed offset.
  auto low = static_cast<std::uint32_t>(offset & 0xFFFFFFFF);
  if (source->kind != kPackSourceEntry) {
    if (!source->file) return -1;
    return std::fseek(source->file, static_cast<std::int32_t>(low), origin);
  }
  PackCursor& cursor = source->cursor;
  switch (origin) {
    case 0:
      cursor.position = std::min(low, cursor.size);
      return 0;
    case 1:
      // Modular: a negative offset moves back; one past the start wraps and clamps to
      // the end.
      cursor.position = std::min(cursor.position + low, cursor.size);
      return 0;
    case 2:
      // Counts back from the end: with size 100, an offset of 30 puts the cursor at 70, and an
      // offset of 200 stops it at 0.
      cursor.position = cursor.size - std::min(low, cursor.size);
      return 0;
    default:
      return -1;
  }
}

std::int32_t sourceClose(void* user) {
  PackSource* source = sourceOf(user);
  if (source && source->kind != kPackSourceEntry && source->file) {
    std::fclose(source->file);
    source->file = nullptr;
  }
  return 0;
}

std::int32_t owningSourceClose(void* user) {
  // The handle is closed before the delete, while the PackSource can still be read.
  sourceClose(user);
  delete sourceOf(user);
  return 0;
}

std::int32_t sourceTell(void* user) {
  PackSource* source = sourceOf(user);
  if (!source) return -1;
  if (source->kind == kPackSourceEntry) {
    // An entry position beyond the signed 32-bit range reports -1, as a failure does.
    return source->cursor.position > INT32_MAX ? -1
                                               : static_cast<std::int32_t>(source->cursor.position);
  }
  if (!source->file) return -1;
  long position = std::ftell(source->file);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
}

}  // namespace

const StreamCallbacks PackSourceCallbacks = {sourceRead, sourceSeek, sourceClose, sourceTell};
const StreamCallbacks OwningPackSourceCallbacks = {sourceRead, sourceSeek, owningSourceClose,
                                                   sourceTell};
