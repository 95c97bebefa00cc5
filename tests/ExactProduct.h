// The product's definition, written out for tests: every element of C is its start plus its
// terms in ascending k, each term rounded before it is added. A test that includes this must
// be built with floating-point contraction off, like the library, so that the sum written out
// here is that sum.
#ifndef RMAT_TESTS_EXACT_PRODUCT_H
#define RMAT_TESTS_EXACT_PRODUCT_H

#include "Bits.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace rmat_test {

using rmat_kernels::Path;

enum class Fill {
    Mixed,     // values over many binades, C starting from values of its own
    Specials,  // signed zeros, subnormal and overflowing products, infinities; sums from +0.0
    Zeros,     // terms that are all zeros of either sign; sums from +0.0, so every one is +0.0
};

inline char const* FillName(Fill vFill)
{
    switch (vFill) {
    case Fill::Mixed: return "mixed";
    case Fill::Specials: return "specials";
    case Fill::Zeros: return "zeros";
    }
    return "unknown";
}

class Values {
public:
    Values(std::uint64_t vSeed, Fill vFill) : mState(vSeed * 2654435761U + 1U), mFill(vFill) {}

    double Next()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        std::uint64_t const vDrawn = mState >> 11;
        double const vSign = (vDrawn & 1U) != 0 ? -1.0 : 1.0;
        if (mFill == Fill::Zeros) {
            return vSign * 0.0;
        }
        if (mFill == Fill::Specials) {
            switch ((vDrawn >> 1) % 16) {
            case 0: return vSign * 0.0;
            case 1: return vSign * std::numeric_limits<double>::denorm_min() * 5;
            case 2: return vSign * 1e-160;  // products are subnormal
            case 3: return vSign * 1e160;   // products overflow to infinity
            case 4: return vSign * std::numeric_limits<double>::max() / 3;  // sums overflow
            case 5: return vSign * std::numeric_limits<double>::infinity();
            case 6: return vSign * std::numeric_limits<double>::min();
            default: break;
            }
        }
        double const vMantissa = static_cast<double>((vDrawn >> 1) % 2000001) / 1000000.0 - 1.0;
        int const vExponent = static_cast<int>((vDrawn >> 24) % 41) - 20;
        return std::ldexp(vMantissa, vExponent);
    }

private:
    std::uint64_t mState;
    Fill mFill;
};

struct Case {
    Path mPath;
    std::size_t mM;
    std::size_t mP;
    std::size_t mN;
    Fill mFill;
};

inline std::ostream& operator<<(std::ostream& vOut, Case const& vCase)
{
    return vOut << rmat_kernels::PathName(vCase.mPath) << " " << vCase.mM << "x" << vCase.mP
                << " * " << vCase.mP << "x" << vCase.mN << " " << FillName(vCase.mFill);
}

inline std::string Unavailable(Path vPath)
{
    return std::string(rmat_kernels::PathName(vPath)) +
           (rmat_kernels::ProductTiles(vPath) == nullptr ? " is not built for this target"
                                                         : " is not supported by this CPU and OS");
}

// The product of vCase's shape and values on its path (with vTiles' blocking where given),
// against the ascending sum written out here; a mismatch is reported with its element.
inline void ExpectExactProduct(Case const& vCase, rmat_kernels::TileKernel const* vTiles = nullptr)
{
    Values vValues(vCase.mM * 1000003U + vCase.mP * 1009U + vCase.mN, vCase.mFill);
    std::vector<double> vA(vCase.mM * vCase.mP);
    std::vector<double> vB(vCase.mP * vCase.mN);
    std::vector<double> vC(vCase.mM * vCase.mN, 0.0);
    std::generate(vA.begin(), vA.end(), [&vValues] { return vValues.Next(); });
    std::generate(vB.begin(), vB.end(), [&vValues] { return vValues.Next(); });
    if (vCase.mFill == Fill::Mixed) {
        Values vStart(7, Fill::Mixed);
        std::generate(vC.begin(), vC.end(), [&vStart] { return vStart.Next(); });
    }
    std::vector<double> vExpected = vC;
    for (std::size_t vJ = 0; vJ < vCase.mN; ++vJ) {
        for (std::size_t vI = 0; vI < vCase.mM; ++vI) {
            double vSum = vExpected[vI + vJ * vCase.mM];
            for (std::size_t vK = 0; vK < vCase.mP; ++vK) {
                double const vTerm = vA[vI + vK * vCase.mM] * vB[vK + vJ * vCase.mP];
                vSum = vSum + vTerm;
            }
            vExpected[vI + vJ * vCase.mM] = vSum;
        }
    }

    // Sums that start from +0.0 are asked for as such, over a C of NaNs that must not be
    // read: that is how RMat's own products run.
    rmat_kernels::Start const vStart =
        vCase.mFill == Fill::Mixed ? rmat_kernels::Start::FromC : rmat_kernels::Start::FromZero;
    if (vStart == rmat_kernels::Start::FromZero) {
        std::fill(vC.begin(), vC.end(), std::numeric_limits<double>::quiet_NaN());
    }
    {
        rmat_kernels::ScopedPath const vOnly(vCase.mPath);
        ASSERT_TRUE(vOnly.Forced());
        if (vTiles != nullptr) {
            rmat_kernels::ProductTiled(*vTiles, vStart, vA.data(), vB.data(), vC.data(), vCase.mM,
                                       vCase.mP, vCase.mN);
        } else {
            rmat_kernels::Product(vStart, vA.data(), vB.data(), vC.data(), vCase.mM, vCase.mP,
                                  vCase.mN);
        }
    }

    std::size_t vMismatches = 0;
    for (std::size_t vJ = 0; vJ < vCase.mN; ++vJ) {
        for (std::size_t vI = 0; vI < vCase.mM; ++vI) {
            double const vGot = vC[vI + vJ * vCase.mM];
            double const vWant = vExpected[vI + vJ * vCase.mM];
            if (!SameValue(vGot, vWant) && vMismatches++ < 5) {
                ADD_FAILURE() << vCase << ", element (" << vI + 1 << ", " << vJ + 1 << "): " << vGot
                              << " instead of " << vWant;
            }
        }
    }
    EXPECT_EQ(vMismatches, 0U) << vCase;
}

}  // namespace rmat_test

#endif  // RMAT_TESTS_EXACT_PRODUCT_H
