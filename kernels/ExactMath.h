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

#endif  // RMAT_KERNELS_EXACT_MATH_H
