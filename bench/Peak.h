// The exact step's ceiling: independent chains of a multiply followed by an add, each rounded,
// kept in registers. One function per vector width, each in a file built with that width's
// flags (and never with fused multiply-add); each runs vSteps steps of every chain and returns
// a value that depends on all of them, so that none can be left out.
#ifndef RMAT_BENCH_PEAK_H
#define RMAT_BENCH_PEAK_H

#include <cstddef>

double PeakChains128(long vSteps) noexcept;
double PeakChains256(long vSteps) noexcept;  // needs avx2
double PeakChains512(long vSteps) noexcept;  // needs avx512f

// Flops per step: chains x (multiply + add) x doubles per vector.
constexpr int kPeakChains128 = 8;
constexpr int kPeakChains256 = 8;
constexpr int kPeakChains512 = 12;
constexpr double kPeakFlopsPerStep128 = kPeakChains128 * 2 * 2;
constexpr double kPeakFlopsPerStep256 = kPeakChains256 * 2 * 4;
constexpr double kPeakFlopsPerStep512 = kPeakChains512 * 2 * 8;

// Hides a vector register's value from the optimiser, at no cost.
#if defined(__x86_64__) || defined(__i386__)
#define RMAT_PEAK_OPAQUE(vValue) __asm__ volatile("" : "+x"(vValue))
#elif defined(__aarch64__)
#define RMAT_PEAK_OPAQUE(vValue) __asm__ volatile("" : "+w"(vValue))
#else
#define RMAT_PEAK_OPAQUE(vValue) __asm__ volatile("" : "+m"(vValue))
#endif

// Each chain adds a(c) * b(d) to its sum: half as many factors a as chains, and two factors
// b made opaque at every step, so every product is really computed, as in a product kernel,
// and only the add waits for the step before. Each width's Vec is a type of its own, so every
// instantiation lives in the one file built for it.
template <typename Vec, int kChains>
double PeakChainsOf(long vSteps) noexcept
{
    constexpr int kFactors = kChains / 2;
    Vec vA[static_cast<std::size_t>(kFactors)];
    Vec vSum[static_cast<std::size_t>(kChains)];
    for (int vI = 0; vI < kFactors; ++vI) {
        vA[vI] = Vec{} + (1.0 + 1.0 / (vI + 2));
    }
    for (int vC = 0; vC < kChains; ++vC) {
        vSum[vC] = Vec{};
    }
    Vec vB0 = Vec{} + 0.999;
    Vec vB1 = Vec{} + 1.001;
    for (long vS = 0; vS < vSteps; ++vS) {
        RMAT_PEAK_OPAQUE(vB0);
        RMAT_PEAK_OPAQUE(vB1);
        for (int vC = 0; vC < kChains; ++vC) {
            Vec const vTerm = vA[vC % kFactors] * (vC < kFactors ? vB0 : vB1);
            vSum[vC] = vSum[vC] + vTerm;
        }
    }
    double vTotal = 0.0;
    for (int vC = 0; vC < kChains; ++vC) {
        for (std::size_t vL = 0; vL < sizeof(Vec) / sizeof(double); ++vL) {
            vTotal += vSum[vC][vL];
        }
    }
    return vTotal;
}

#endif  // RMAT_BENCH_PEAK_H
