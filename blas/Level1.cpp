// Reference BLAS's level 1 double routines under their Fortran and CBLAS names, each giving
// the bits reference's own objects give: the same operations on each element, and every sum
// added in reference's order.
//
// The sums (dasum, ddot, dsdot, dnrm2's three accumulators) stay one chain of adds from the
// first element to the last, as reference's loops are, unrolled or not: splitting a chain
// into partial sums would round differently. Each add waits for the one before it, the
// price of reference's bits. The routines that treat each element on its own (daxpy, dscal,
// dcopy, dswap, drot, drotm) do the same operations on every element as reference, on
// several elements at once where the operands are contiguous.
#include "kernels/Kernels.h"

#include "blas/Face.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// GCC's cost model at -O2 (RelWithDebInfo, distributions' flags) vectorises no loop that needs
// a remainder, which leaves the elementwise loops scalar: every function here gets -O3's
// instead, all alike so that the steps still inline into the loops. Contraction stays off:
// the pragma adds to the options ExactMath.h set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

namespace rmat_blas {

namespace {

using Index = std::ptrdiff_t;

// Where reference's walk over vN elements with step vInc starts: at the far end when the step
// is negative, so that the walk still meets the vector's elements first to last.
Index First(int vN, int vInc) noexcept
{
    return vInc < 0 ? static_cast<Index>(1 - vN) * vInc : 0;
}

// True when vBytes from vA and vBytes from vB share none: only then can a loop that works on
// several elements at once give what reference's loop, one element after another, gives.
bool Apart(void const* vA, void const* vB, std::size_t vBytes) noexcept
{
    // Addresses as numbers, which is all an overlap test needs.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    auto const vFromA = reinterpret_cast<std::uintptr_t>(vA);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    auto const vFromB = reinterpret_cast<std::uintptr_t>(vB);
    return vFromA + vBytes <= vFromB || vFromB + vBytes <= vFromA;
}

// The loops the compiler vectorises, restrict telling it what Apart has checked. The step
// comes by value, so that its scalars stay in registers rather than being reloaded after
// stores.
template <class X, class Step>
void ContiguousPairs(std::size_t vN, X* __restrict vX, double* __restrict vY, Step vStep) noexcept
{
    for (std::size_t vI = 0; vI < vN; ++vI) {
        vStep(vX[vI], vY[vI]);
    }
}

template <class Step>
void ContiguousEach(std::size_t vN, double* __restrict vX, Step vStep) noexcept
{
    for (std::size_t vI = 0; vI < vN; ++vI) {
        vStep(vX[vI]);
    }
}

#if defined(RMAT_KERNELS_AVX2)
// The same loops for AVX2: the steps, inlined here, are compiled for it too, and run on four
// elements at a time.
// cppcheck-suppress unknownMacro
RMAT_TARGET_AVX2
template <class X, class Step>
void ContiguousPairsAvx2(std::size_t vN, X* __restrict vX, double* __restrict vY,
                         Step vStep) noexcept
{
    for (std::size_t vI = 0; vI < vN; ++vI) {
        vStep(vX[vI], vY[vI]);
    }
}

template <class Step>
void ContiguousEachAvx2(std::size_t vN, double* __restrict vX, Step vStep) noexcept
{
    for (std::size_t vI = 0; vI < vN; ++vI) {
        vStep(vX[vI]);
    }
}
RMAT_TARGET_END

#endif

template <class Step>
void EachContiguous(std::size_t vN, double* vX, Step vStep) noexcept
{
#if defined(RMAT_KERNELS_AVX2)
    if (WideLanes()) {
        ContiguousEachAvx2(vN, vX, vStep);
        return;
    }
#endif
    ContiguousEach(vN, vX, vStep);
}

// vStep(x, y) on each pair of elements reference's walk meets, in reference's order, for
// vN > 0. Steps of 0 are served: the same element is met again, as reference meets it.
template <class X, class Step>
void Pairs(int vN, X* vX, int vIncX, double* vY, int vIncY, Step vStep) noexcept
{
    std::size_t const vCount = static_cast<std::size_t>(vN);
    if (vIncX == 1 && vIncY == 1 && Apart(vX, vY, vCount * sizeof(double))) {
#if defined(RMAT_KERNELS_AVX2)
        if (WideLanes()) {
            ContiguousPairsAvx2(vCount, vX, vY, vStep);
            return;
        }
#endif
        ContiguousPairs(vCount, vX, vY, vStep);
        return;
    }
    Index vAtX = First(vN, vIncX);
    Index vAtY = First(vN, vIncY);
    for (int vI = 0; vI < vN; ++vI) {
        vStep(vX[vAtX], vY[vAtY]);
        vAtX += vIncX;
        vAtY += vIncY;
    }
}

// vAdd(sum, x, y) for each pair of reference's walk, in its order, from +0.0.
template <class T, class Add>
double PairSum(int vN, T const* vX, int vIncX, T const* vY, int vIncY, Add const& vAdd) noexcept
{
    double vSum = 0.0;
    Index vAtX = First(vN, vIncX);
    Index vAtY = First(vN, vIncY);
    for (int vI = 0; vI < vN; ++vI) {
        vSum = vAdd(vSum, vX[vAtX], vY[vAtY]);
        vAtX += vIncX;
        vAtY += vIncY;
    }
    return vSum;
}

double Dasum(int vN, double const* vX, int vIncX) noexcept
{
    double vSum = 0.0;
    if (vN <= 0 || vIncX <= 0) {
        return vSum;
    }
    Index vAt = 0;
    for (int vI = 0; vI < vN; ++vI) {
        vSum = vSum + std::fabs(vX[vAt]);
        vAt += vIncX;
    }
    return vSum;
}

void Daxpy(int vN, double vAlpha, double const* vX, int vIncX, double* vY, int vIncY) noexcept
{
    // Reference leaves y alone for either zero, so a NaN or an Inf in x never reaches it and
    // -0.0 in y stays -0.0.
    if (vN <= 0 || vAlpha == 0.0) {
        return;
    }
    Pairs(vN, vX, vIncX, vY, vIncY,
          [vAlpha](double vXi, double& vYi) { vYi = vYi + vAlpha * vXi; });
}

void Dcopy(int vN, double const* vX, int vIncX, double* vY, int vIncY) noexcept
{
    if (vN <= 0) {
        return;
    }
    std::size_t const vCount = static_cast<std::size_t>(vN);
    if (vIncX == 1 && vIncY == 1 && Apart(vX, vY, vCount * sizeof(double))) {
        std::memcpy(vY, vX, vCount * sizeof(double));
        return;
    }
    Pairs(vN, vX, vIncX, vY, vIncY, [](double vXi, double& vYi) { vYi = vXi; });
}

double Ddot(int vN, double const* vX, int vIncX, double const* vY, int vIncY) noexcept
{
    if (vN <= 0) {
        return 0.0;
    }
    return PairSum(vN, vX, vIncX, vY, vIncY,
                   [](double vSum, double vXi, double vYi) { return vSum + vXi * vYi; });
}

double Dsdot(int vN, float const* vX, int vIncX, float const* vY, int vIncY) noexcept
{
    if (vN <= 0) {
        return 0.0;
    }
    // The product of two floats is exact in double: only the adds round.
    return PairSum(vN, vX, vIncX, vY, vIncY, [](double vSum, float vXi, float vYi) {
        return vSum + static_cast<double>(vXi) * static_cast<double>(vYi);
    });
}

// Blue's scaling, as reference's dnrm2 has it: squares of elements above kBig or below kSmall
// are summed scaled, in sums of their own, so that none overflows or underflows on the way.
double Dnrm2(int vN, double const* vX, int vIncX) noexcept
{
    constexpr double kSmall = 0x1p-511;  // below it, a square could lose bits to underflow
    constexpr double kBig = 0x1p486;     // above it, a sum of squares could overflow
    constexpr double kScaleSmall = 0x1p537;
    constexpr double kScaleBig = 0x1p-538;
    constexpr double kMax = 0x1.fffffffffffffp1023;
    if (vN <= 0) {
        return 0.0;
    }
    bool vNoBig = true;
    double vSmall = 0.0;
    double vMedium = 0.0;
    double vLarge = 0.0;
    Index vAt = First(vN, vIncX);
    for (int vI = 0; vI < vN; ++vI) {
        double const vAbs = std::fabs(vX[vAt]);
        if (vAbs > kBig) {
            double const vScaled = vAbs * kScaleBig;
            vLarge = vLarge + vScaled * vScaled;
            vNoBig = false;
        } else if (vAbs < kSmall) {
            // Once a large element is met, small ones cannot change the result.
            if (vNoBig) {
                double const vScaled = vAbs * kScaleSmall;
                vSmall = vSmall + vScaled * vScaled;
            }
        } else {
            // A NaN lands here, and carries through every branch below.
            vMedium = vMedium + vAbs * vAbs;
        }
        vAt += vIncX;
    }
    bool const vHasMedium = vMedium > 0.0 || vMedium > kMax || vMedium != vMedium;
    double vScale = 1.0;
    double vSumSq = vMedium;
    if (vLarge > 0.0) {
        if (vHasMedium) {
            vLarge = vLarge + (vMedium * kScaleBig) * kScaleBig;
        }
        vScale = 1.0 / kScaleBig;
        vSumSq = vLarge;
    } else if (vSmall > 0.0) {
        if (vHasMedium) {
            double const vRootMedium = std::sqrt(vMedium);
            double const vRootSmall = std::sqrt(vSmall) / kScaleSmall;
            double const vMin = vRootSmall > vRootMedium ? vRootMedium : vRootSmall;
            double const vMaxRoot = vRootSmall > vRootMedium ? vRootSmall : vRootMedium;
            double const vRatio = vMin / vMaxRoot;
            vScale = 1.0;
            vSumSq = (vMaxRoot * vMaxRoot) * (1.0 + vRatio * vRatio);
        } else {
            vScale = 1.0 / kScaleSmall;
            vSumSq = vSmall;
        }
    }
    return vScale * std::sqrt(vSumSq);
}

void Drot(int vN, double* vX, int vIncX, double* vY, int vIncY, double vC, double vS) noexcept
{
    if (vN <= 0) {
        return;
    }
    Pairs(vN, vX, vIncX, vY, vIncY, [vC, vS](double& vXi, double& vYi) {
        double const vNewX = vC * vXi + vS * vYi;
        vYi = vC * vYi - vS * vXi;
        vXi = vNewX;
    });
}

// Reference's rotation of (a, b) with its scaling into [2^-1022, 2^1023], which keeps the
// squares from overflowing or underflowing. The max and min are SSE's, as reference's
// compiled code has them: where either operand is a NaN, the second is taken.
void Drotg(double* vA, double* vB, double* vC, double* vS) noexcept
{
    constexpr double kSafeMin = 0x1p-1022;
    constexpr double kSafeMax = 0x1p1023;
    double const vANorm = std::fabs(*vA);
    double const vBNorm = std::fabs(*vB);
    if (vBNorm == 0.0) {
        *vC = 1.0;
        *vS = 0.0;
        *vB = 0.0;
        return;
    }
    if (vANorm == 0.0) {
        *vC = 0.0;
        *vS = 1.0;
        *vA = *vB;
        *vB = 1.0;
        return;
    }
    double vScale = kSafeMin > vBNorm ? kSafeMin : vBNorm;
    vScale = vScale > vANorm ? vScale : vANorm;
    vScale = vScale < kSafeMax ? vScale : kSafeMax;
    double const vSigma = vANorm > vBNorm ? std::copysign(1.0, *vA) : std::copysign(1.0, *vB);
    double const vAScaled = *vA / vScale;
    double const vBScaled = *vB / vScale;
    double const vR = vSigma * (vScale * std::sqrt(vAScaled * vAScaled + vBScaled * vBScaled));
    double const vCos = *vA / vR;
    double const vSin = *vB / vR;
    double vZ = 1.0;
    if (vANorm > vBNorm) {
        vZ = vSin;
    } else if (vCos != 0.0) {
        vZ = 1.0 / vCos;
    }
    *vC = vCos;
    *vS = vSin;
    *vA = vR;
    *vB = vZ;
}

void Drotm(int vN, double* vX, int vIncX, double* vY, int vIncY, double const* vParam) noexcept
{
    double const vFlag = vParam[0];
    if (vN <= 0 || vFlag + 2.0 == 0.0) {
        return;
    }
    // As in reference, any negative flag but -2 takes the branch for -1, and any other flag
    // but 0, a NaN included, the one for 1.
    if (vFlag < 0.0) {
        double const vH11 = vParam[1];
        double const vH21 = vParam[2];
        double const vH12 = vParam[3];
        double const vH22 = vParam[4];
        Pairs(vN, vX, vIncX, vY, vIncY, [=](double& vXi, double& vYi) {
            double const vW = vXi;
            double const vZ = vYi;
            vXi = vW * vH11 + vZ * vH12;
            vYi = vW * vH21 + vZ * vH22;
        });
    } else if (vFlag == 0.0) {
        double const vH21 = vParam[2];
        double const vH12 = vParam[3];
        Pairs(vN, vX, vIncX, vY, vIncY, [=](double& vXi, double& vYi) {
            double const vW = vXi;
            double const vZ = vYi;
            vXi = vW + vZ * vH12;
            vYi = vW * vH21 + vZ;
        });
    } else {
        double const vH11 = vParam[1];
        double const vH22 = vParam[4];
        Pairs(vN, vX, vIncX, vY, vIncY, [=](double& vXi, double& vYi) {
            double const vW = vXi;
            double const vZ = vYi;
            vXi = vW * vH11 + vZ;
            vYi = -vW + vH22 * vZ;
        });
    }
}

// Reference's modified Givens transformation, step for step: the rescaling by 4096 brings d1
// and |d2| strictly between RGAMSQ and GAMSQ, and each pass of it turns the flag to -1,
// setting the entries of H that the flag left implicit (over any set before it on a later
// pass, as reference does). Like reference's, the rescaling never ends for a d1 or d2 that
// is infinite, or a d1 that has become negative.
void Drotmg(double* vD1, double* vD2, double* vX1, double vY1, double* vParam) noexcept
{
    constexpr double kGam = 4096.0;
    constexpr double kGamSq = 16777216.0;
    // Reference's decimal constant, not 2^-24.
    constexpr double kRGamSq = 5.9604645e-8;
    double vFlag = 0.0;
    double vH11 = 0.0;
    double vH12 = 0.0;
    double vH21 = 0.0;
    double vH22 = 0.0;
    double vD1Now = *vD1;
    double vD2Now = *vD2;
    double vX1Now = *vX1;
    auto vZeroAll = [&]() {
        vFlag = -1.0;
        vH11 = 0.0;
        vH12 = 0.0;
        vH21 = 0.0;
        vH22 = 0.0;
        vD1Now = 0.0;
        vD2Now = 0.0;
        vX1Now = 0.0;
    };
    if (vD1Now < 0.0) {
        vZeroAll();
    } else {
        double const vP2 = vD2Now * vY1;
        if (vP2 == 0.0) {
            vParam[0] = -2.0;
            return;
        }
        double const vP1 = vD1Now * vX1Now;
        double const vQ2 = vP2 * vY1;
        double const vQ1 = vP1 * vX1Now;
        if (std::fabs(vQ1) > std::fabs(vQ2)) {
            vH21 = -vY1 / vX1Now;
            vH12 = vP2 / vP1;
            double const vU = 1.0 - vH12 * vH21;
            if (vU > 0.0) {
                vFlag = 0.0;
                vD1Now = vD1Now / vU;
                vD2Now = vD2Now / vU;
                vX1Now = vX1Now * vU;
            } else {
                vZeroAll();
            }
        } else if (vQ2 < 0.0) {
            vZeroAll();
        } else {
            vFlag = 1.0;
            vH11 = vP1 / vP2;
            vH22 = vX1Now / vY1;
            double const vU = 1.0 + vH11 * vH22;
            double const vTemp = vD2Now / vU;
            vD2Now = vD1Now / vU;
            vD1Now = vTemp;
            vX1Now = vY1 * vU;
        }
        auto vMakeFull = [&]() {
            if (vFlag == 0.0) {
                vH11 = 1.0;
                vH22 = 1.0;
            } else {
                vH21 = -1.0;
                vH12 = 1.0;
            }
            vFlag = -1.0;
        };
        // Reference's rescaling never ends for an infinite d1 or d2, or for a d1 that the
        // flag-1 branch made negative (d2 < 0 with d2 * y1 * y1 rounded to -0.0): there the
        // face gives the result reference gives a negative d1 at entry, H = 0 and d1 = d2 = x1
        // = 0 with flag -1, instead of hanging. Every call reference returns from keeps its
        // bits.
        if (vD1Now != 0.0) {
            while (vD1Now <= kRGamSq || vD1Now >= kGamSq) {
                if (!(vD1Now > 0.0) || std::isinf(vD1Now)) {
                    vZeroAll();
                    break;
                }
                vMakeFull();
                if (vD1Now <= kRGamSq) {
                    vD1Now = vD1Now * (kGam * kGam);
                    vX1Now = vX1Now / kGam;
                    vH11 = vH11 / kGam;
                    vH12 = vH12 / kGam;
                } else {
                    vD1Now = vD1Now / (kGam * kGam);
                    vX1Now = vX1Now * kGam;
                    vH11 = vH11 * kGam;
                    vH12 = vH12 * kGam;
                }
            }
        }
        if (vD2Now != 0.0) {
            while (std::fabs(vD2Now) <= kRGamSq || std::fabs(vD2Now) >= kGamSq) {
                if (std::isinf(vD2Now)) {
                    vZeroAll();
                    break;
                }
                vMakeFull();
                if (std::fabs(vD2Now) <= kRGamSq) {
                    vD2Now = vD2Now * (kGam * kGam);
                    vH21 = vH21 / kGam;
                    vH22 = vH22 / kGam;
                } else {
                    vD2Now = vD2Now / (kGam * kGam);
                    vH21 = vH21 * kGam;
                    vH22 = vH22 * kGam;
                }
            }
        }
    }
    *vD1 = vD1Now;
    *vD2 = vD2Now;
    *vX1 = vX1Now;
    // Reference writes only the entries of H the flag does not imply.
    if (vFlag < 0.0) {
        vParam[1] = vH11;
        vParam[2] = vH21;
        vParam[3] = vH12;
        vParam[4] = vH22;
    } else if (vFlag == 0.0) {
        vParam[2] = vH21;
        vParam[3] = vH12;
    } else {
        vParam[1] = vH11;
        vParam[4] = vH22;
    }
    vParam[0] = vFlag;
}

void Dscal(int vN, double vAlpha, double* vX, int vIncX) noexcept
{
    // Reference skips alpha = 1 only: alpha = 0 still multiplies, so an Inf or a NaN in x
    // gives a NaN, and a negative x gives -0.0.
    if (vN <= 0 || vIncX <= 0 || vAlpha == 1.0) {
        return;
    }
    if (vIncX == 1) {
        EachContiguous(static_cast<std::size_t>(vN), vX,
                       [vAlpha](double& vXi) { vXi = vAlpha * vXi; });
        return;
    }
    Index vAt = 0;
    for (int vI = 0; vI < vN; ++vI) {
        vX[vAt] = vAlpha * vX[vAt];
        vAt += vIncX;
    }
}

void Dswap(int vN, double* vX, int vIncX, double* vY, int vIncY) noexcept
{
    if (vN <= 0) {
        return;
    }
    Pairs(vN, vX, vIncX, vY, vIncY, [](double& vXi, double& vYi) {
        double const vTemp = vXi;
        vXi = vYi;
        vYi = vTemp;
    });
}

// The largest magnitude among the vN contiguous elements from vX, NaNs passed over; -1 where
// all are NaNs. A maximum does not depend on the order of its comparisons (no magnitude is
// -0.0), so this one compares several lanes at once.
double LargestMagnitude(std::size_t vN, double const* vX) noexcept
{
    std::size_t vI = 0;
    double vLargest = -1.0;
#if defined(__SSE2__)
    __m128d const vAbsMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    // Four chains, so that each maxpd waits less for the one before it.
    __m128d const vBelowAll = _mm_set1_pd(-1.0);
    __m128d vLanes[4] = {vBelowAll, vBelowAll, vBelowAll, vBelowAll};
    for (; vI + 8 <= vN; vI += 8) {
        for (std::size_t vK = 0; vK < 4; ++vK) {
            // maxpd gives its second operand where the first is not larger, a NaN included.
            __m128d const vAbs = _mm_and_pd(_mm_loadu_pd(vX + vI + 2 * vK), vAbsMask);
            vLanes[vK] = _mm_max_pd(vAbs, vLanes[vK]);
        }
    }
    __m128d const vAll =
        _mm_max_pd(_mm_max_pd(vLanes[0], vLanes[1]), _mm_max_pd(vLanes[2], vLanes[3]));
    double vTwo[2];
    _mm_storeu_pd(static_cast<double*>(vTwo), vAll);
    vLargest = vTwo[0] > vTwo[1] ? vTwo[0] : vTwo[1];
#endif
    for (; vI < vN; ++vI) {
        double const vAbs = std::fabs(vX[vI]);
        vLargest = vAbs > vLargest ? vAbs : vLargest;
    }
    return vLargest;
}

// Reference's idamax over vN contiguous elements whose first is not a NaN, 0-based. Its index
// is where its running maximum first reaches the largest magnitude: the first element equal
// to it, in the first span whose largest beats every span's before it.
std::size_t FirstLargest(std::size_t vN, double const* vX) noexcept
{
    constexpr std::size_t kSpan = 256;
    double vLargest = std::fabs(vX[0]);
    std::size_t vSpan = 0;
    for (std::size_t vFrom = 0; vFrom < vN; vFrom += kSpan) {
        std::size_t const vCount = vN - vFrom < kSpan ? vN - vFrom : kSpan;
        double const vSpanLargest = LargestMagnitude(vCount, vX + vFrom);
        if (vSpanLargest > vLargest) {
            vLargest = vSpanLargest;
            vSpan = vFrom;
        }
    }
    std::size_t vAt = vSpan;
    while (std::fabs(vX[vAt]) != vLargest) {
        ++vAt;
    }
    return vAt;
}

// The 1-based index of the first element of largest magnitude; a NaN is never larger, so a
// NaN first element keeps index 1. 0 for an empty vector or a step that is not positive.
int Idamax(int vN, double const* vX, int vIncX) noexcept
{
    if (vN < 1 || vIncX <= 0) {
        return 0;
    }
    constexpr int kSpans = 16;
    if (vIncX == 1 && vN >= kSpans && !std::isnan(vX[0])) {
        return static_cast<int>(FirstLargest(static_cast<std::size_t>(vN), vX)) + 1;
    }
    int vBest = 1;
    double vLargest = std::fabs(vX[0]);
    Index vAt = vIncX;
    for (int vI = 2; vI <= vN; ++vI) {
        double const vAbs = std::fabs(vX[vAt]);
        if (vAbs > vLargest) {
            vBest = vI;
            vLargest = vAbs;
        }
        vAt += vIncX;
    }
    return vBest;
}

}  // namespace

}  // namespace rmat_blas

// ---- Fortran entries ------------------------------------------------------------------------

RMAT_BLAS_EXPORT double dasum_(int const* vN, double const* vX, int const* vIncX) noexcept
{
    return rmat_blas::Dasum(*vN, vX, *vIncX);
}

RMAT_BLAS_EXPORT void daxpy_(int const* vN, double const* vAlpha, double const* vX,
                             int const* vIncX, double* vY, int const* vIncY) noexcept
{
    rmat_blas::Daxpy(*vN, *vAlpha, vX, *vIncX, vY, *vIncY);
}

RMAT_BLAS_EXPORT void dcopy_(int const* vN, double const* vX, int const* vIncX, double* vY,
                             int const* vIncY) noexcept
{
    rmat_blas::Dcopy(*vN, vX, *vIncX, vY, *vIncY);
}

RMAT_BLAS_EXPORT double ddot_(int const* vN, double const* vX, int const* vIncX, double const* vY,
                              int const* vIncY) noexcept
{
    return rmat_blas::Ddot(*vN, vX, *vIncX, vY, *vIncY);
}

RMAT_BLAS_EXPORT double dnrm2_(int const* vN, double const* vX, int const* vIncX) noexcept
{
    return rmat_blas::Dnrm2(*vN, vX, *vIncX);
}

RMAT_BLAS_EXPORT void drot_(int const* vN, double* vX, int const* vIncX, double* vY,
                            int const* vIncY, double const* vC, double const* vS) noexcept
{
    rmat_blas::Drot(*vN, vX, *vIncX, vY, *vIncY, *vC, *vS);
}

RMAT_BLAS_EXPORT void drotg_(double* vA, double* vB, double* vC, double* vS) noexcept
{
    rmat_blas::Drotg(vA, vB, vC, vS);
}

RMAT_BLAS_EXPORT void drotm_(int const* vN, double* vX, int const* vIncX, double* vY,
                             int const* vIncY, double const* vParam) noexcept
{
    rmat_blas::Drotm(*vN, vX, *vIncX, vY, *vIncY, vParam);
}

RMAT_BLAS_EXPORT void drotmg_(double* vD1, double* vD2, double* vX1, double const* vY1,
                              double* vParam) noexcept
{
    rmat_blas::Drotmg(vD1, vD2, vX1, *vY1, vParam);
}

RMAT_BLAS_EXPORT void dscal_(int const* vN, double const* vAlpha, double* vX,
                             int const* vIncX) noexcept
{
    rmat_blas::Dscal(*vN, *vAlpha, vX, *vIncX);
}

RMAT_BLAS_EXPORT double dsdot_(int const* vN, float const* vX, int const* vIncX, float const* vY,
                               int const* vIncY) noexcept
{
    return rmat_blas::Dsdot(*vN, vX, *vIncX, vY, *vIncY);
}

RMAT_BLAS_EXPORT void dswap_(int const* vN, double* vX, int const* vIncX, double* vY,
                             int const* vIncY) noexcept
{
    rmat_blas::Dswap(*vN, vX, *vIncX, vY, *vIncY);
}

RMAT_BLAS_EXPORT int idamax_(int const* vN, double const* vX, int const* vIncX) noexcept
{
    return rmat_blas::Idamax(*vN, vX, *vIncX);
}

// ---- CBLAS entries: reference's wrappers only pass their values on by address ----------------

RMAT_BLAS_EXPORT double cblas_dasum(int vN, double const* vX, int vIncX) noexcept
{
    return rmat_blas::Dasum(vN, vX, vIncX);
}

RMAT_BLAS_EXPORT void cblas_daxpy(int vN, double vAlpha, double const* vX, int vIncX, double* vY,
                                  int vIncY) noexcept
{
    rmat_blas::Daxpy(vN, vAlpha, vX, vIncX, vY, vIncY);
}

RMAT_BLAS_EXPORT void cblas_dcopy(int vN, double const* vX, int vIncX, double* vY,
                                  int vIncY) noexcept
{
    rmat_blas::Dcopy(vN, vX, vIncX, vY, vIncY);
}

RMAT_BLAS_EXPORT double cblas_ddot(int vN, double const* vX, int vIncX, double const* vY,
                                   int vIncY) noexcept
{
    return rmat_blas::Ddot(vN, vX, vIncX, vY, vIncY);
}

RMAT_BLAS_EXPORT double cblas_dnrm2(int vN, double const* vX, int vIncX) noexcept
{
    return rmat_blas::Dnrm2(vN, vX, vIncX);
}

RMAT_BLAS_EXPORT void cblas_drot(int vN, double* vX, int vIncX, double* vY, int vIncY, double vC,
                                 double vS) noexcept
{
    rmat_blas::Drot(vN, vX, vIncX, vY, vIncY, vC, vS);
}

RMAT_BLAS_EXPORT void cblas_drotg(double* vA, double* vB, double* vC, double* vS) noexcept
{
    rmat_blas::Drotg(vA, vB, vC, vS);
}

RMAT_BLAS_EXPORT void cblas_drotm(int vN, double* vX, int vIncX, double* vY, int vIncY,
                                  double const* vParam) noexcept
{
    rmat_blas::Drotm(vN, vX, vIncX, vY, vIncY, vParam);
}

RMAT_BLAS_EXPORT void cblas_drotmg(double* vD1, double* vD2, double* vX1, double vY1,
                                   double* vParam) noexcept
{
    rmat_blas::Drotmg(vD1, vD2, vX1, vY1, vParam);
}

RMAT_BLAS_EXPORT void cblas_dscal(int vN, double vAlpha, double* vX, int vIncX) noexcept
{
    rmat_blas::Dscal(vN, vAlpha, vX, vIncX);
}

RMAT_BLAS_EXPORT double cblas_dsdot(int vN, float const* vX, int vIncX, float const* vY,
                                    int vIncY) noexcept
{
    return rmat_blas::Dsdot(vN, vX, vIncX, vY, vIncY);
}

RMAT_BLAS_EXPORT void cblas_dswap(int vN, double* vX, int vIncX, double* vY, int vIncY) noexcept
{
    rmat_blas::Dswap(vN, vX, vIncX, vY, vIncY);
}

// 0-based; 0 also where the Fortran routine finds nothing (n < 1, or a step that is not
// positive), as reference's wrapper returns it.
RMAT_BLAS_EXPORT std::size_t cblas_idamax(int vN, double const* vX, int vIncX) noexcept
{
    int const vIndex = rmat_blas::Idamax(vN, vX, vIncX);
    return vIndex > 0 ? static_cast<std::size_t>(vIndex - 1) : 0;
}
