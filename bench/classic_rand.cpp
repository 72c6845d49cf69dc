/*
 * Keeps the program's generator state in one file-local variable, so each classicRand call, from
 * any caller, advances the same sequence.
 */
#include "bench/classic_rand.h"

namespace {

std::uint32_t programState = 1;

}  // namespace

int classicRandNext(std::uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return static_cast<int>((*state >> 16) & 0x7FFFu);
}

int classicRand() { return classicRandNext(&programState); }
