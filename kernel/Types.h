// Basic types, assertions and small helpers shared by the whole player.
//
// Asserts guard the program's own invariants, never input from files or
// scripts; they are on in every build that defines VYX_DEBUG_CHECKS (the
// test configuration) and compiled out otherwise.
#ifndef AMBREL_KERNEL_TYPES_H
#define AMBREL_KERNEL_TYPES_H

#include <cstddef>
#include <cstdint>

namespace Ambrel {

typedef int8_t SInt8;
typedef uint8_t UInt8;
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef uintptr_t UPInt;
typedef intptr_t SPInt;

// A Unicode code point; texts of these end with 0.
typedef uint32_t Char32;

// Reports a failed assertion and aborts. Kept out of line so that a single
// breakpoint catches every broken invariant.
[[noreturn]] void AssertFailed(const char* expr, const char* file, int line);

template <typename T>
constexpr T Min(T a, T b) { return a < b ? a : b; }
template <typename T>
constexpr T Max(T a, T b) { return a < b ? b : a; }
template <typename T>
constexpr T Clamp(T v, T lo, T hi) { return v < lo ? lo : (hi < v ? hi : v); }

// Rounds v up to a multiple of align, which must be a power of two.
constexpr UPInt AlignUp(UPInt v, UPInt align) { return (v + align - 1) & ~(align - 1); }
constexpr bool IsPowerOfTwo(UPInt v) { return v && !(v & (v - 1)); }

}  // namespace Ambrel

// Keeps a function out of line: the slow half of a hot path, so that the
// fast half has no frame of its own.
#define AMB_NOINLINE __attribute__((noinline))
// Puts a hot helper into each caller whatever its size.
#define AMB_ALWAYS_INLINE inline __attribute__((always_inline))

// Lets the compiler check printf-style arguments.
#define AMB_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(printf, formatIndex, firstArg)))

#if defined(VYX_DEBUG_CHECKS)
#define AMB_ASSERT(expr) \
  ((expr) ? (void)0 : ::Ambrel::AssertFailed(#expr, __FILE__, __LINE__))
#else
#define AMB_ASSERT(expr) ((void)0)
#endif

#endif  // AMBREL_KERNEL_TYPES_H
