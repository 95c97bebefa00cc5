// Rounding as written, set in the source of each file that computes with element values:
// included first (through Kernels.h, or on its own), it keeps the compiler from fusing a
// multiply and an add into one instruction, which rounds once where the product promises two
// roundings. Flags alone would not do: a build system that compiles these files with its own
// flags (-march=native, -O3, link-time optimisation) never passes -ffp-contract=off, and
// Clang and GCC both contract by default wherever the target has a fused multiply-add.
//
// Internal: never installed. Each pragma holds from here to the end of the file that
// includes this header.
#ifndef RMAT_KERNELS_EXACT_MATH_H
#define RMAT_KERNELS_EXACT_MATH_H

#if defined(__FAST_MATH__)
#error "RMat must not be built with fast-math: products must keep their exact bits"
#endif

#if defined(__clang__)
// Both are honoured unless the build asks for -ffp-contract=fast, which overrides every
// pragma in Clang: that flag, like fast-math, is not for RMat's files.
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(__GNUC__)
// GCC ignores the standard pragma in C++. As an optimisation setting, contraction-off
// becomes part of every function defined after this point, and GCC's link-time optimiser
// never inlines such a function into a caller with another setting (GCC's default contracts),
// where its multiplies and adds would otherwise be fused.
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#else
#pragma STDC FP_CONTRACT OFF
#endif

// On 32-bit x86 the default arithmetic is the x87's, which keeps intermediate results in a
// wider format and so rounds sums differently. GCC can be told per function to use SSE2;
// Clang cannot, so there the build must ask for it.
#if defined(__i386__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("sse2", "fpmath=sse")
#else
#error "on 32-bit x86, build RMat with -msse2 -mfpmath=sse: x87 arithmetic changes a product's bits"
#endif
#endif

#endif  // RMAT_KERNELS_EXACT_MATH_H
