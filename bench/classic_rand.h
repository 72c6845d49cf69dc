// The classic C library random generator, which the morph pulse draws from, the same
// on every platform: state = state x 214013 + 2531011 (mod 2^32), and each value is
// bits 16 to 30 of the new state, 0 to 32767. The program's sequence starts from state
// 1 and is never seeded: 41, 18467, 6334, 26500, ...
#pragma once

#include <cstdint>

constexpr int kClassicRandMax = 32767;

// The next value of the sequence kept in `state`.
int classicRandNext(std::uint32_t* state);

// The next value of the program's own sequence.
int classicRand();
