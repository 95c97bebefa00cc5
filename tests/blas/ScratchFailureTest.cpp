// The routines that copy their operands into scratch space, called when no space can be had:
// each must fall back to reference's own loops, with reference's bits, and not fail the call.
// Every array allocation fails (FailingNew.cpp replaces the program's array operator new), and
// each call runs on a thread of its own, whose scratch space starts empty.
#include "kernels/ExactMath.h"

#include "../Bits.h"
#include "../FailingNew.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// As gfortran calls them, with the character arguments' hidden lengths last.
extern "C" {
using Len = std::size_t;
using Cd = double const*;
using Ci = int const*;
using Cc = char const*;
// Each face routine is declared with the same parameter list as its rmat_ref_ twin. The table
// below picks between the two with ?:, which compiles only while both convert to one function
// pointer type, so change a pair together.
void dgemm_(Cc, Cc, Ci, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len, Len);
void rmat_ref_dgemm_(Cc, Cc, Ci, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len, Len);
void dsyrk_(Cc, Cc, Ci, Ci, Cd, Cd, Ci, Cd, double*, Ci, Len, Len);
void rmat_ref_dsyrk_(Cc, Cc, Ci, Ci, Cd, Cd, Ci, Cd, double*, Ci, Len, Len);
void dsyr2k_(Cc, Cc, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len, Len);
void rmat_ref_dsyr2k_(Cc, Cc, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len, Len);
void dsymm_(Cc, Cc, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len, Len);
void rmat_ref_dsymm_(Cc, Cc, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len, Len);
void dtrmm_(Cc, Cc, Cc, Cc, Ci, Ci, Cd, Cd, Ci, double*, Ci, Len, Len, Len, Len);
void rmat_ref_dtrmm_(Cc, Cc, Cc, Cc, Ci, Ci, Cd, Cd, Ci, double*, Ci, Len, Len, Len, Len);
void dtrsm_(Cc, Cc, Cc, Cc, Ci, Ci, Cd, Cd, Ci, double*, Ci, Len, Len, Len, Len);
void rmat_ref_dtrsm_(Cc, Cc, Cc, Cc, Ci, Ci, Cd, Cd, Ci, double*, Ci, Len, Len, Len, Len);
void dgemv_(Cc, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len);
void rmat_ref_dgemv_(Cc, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len);
}

namespace {

// Large enough for every routine's fast path, which is the one that asks for space.
constexpr int kN = 200;

// Values in [1, 2) with a diagonal that keeps the solves well away from overflow.
std::vector<double> Operand(std::uint64_t vSeed)
{
    // A dense column-major matrix without padding, so kN also serves as the leading dimension: 200
    // x 200 gives 40,000 elements.
    std::vector<double> vValues(static_cast<std::size_t>(kN) * kN);
    // The same seed gives the same matrix on every run. The unsigned arithmetic here and in the
    // loop wraps modulo 2^64, which is well defined.
    std::uint64_t vState = vSeed * 0x9E3779B97F4A7C15ULL + 1U;
    for (double& vValue : vValues) {
        vState = vState * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the top 53 of 64 bits, as many as a double's significand holds, so the
        // conversion is exact before the scaling by 2^-53.
        vValue = 1.0 + static_cast<double>(vState >> 11) * 0x1.0p-53;
    }
    for (std::size_t vI = 0; vI < static_cast<std::size_t>(kN); ++vI) {
        // Diagonal elements lie kN + 1 apart: indices 0, 201, 402 and so on. Adding 200 lifts each
        // above 200, and these are what a non-unit solve divides by.
        vValues[vI + vI * kN] += kN;
    }
    return vValues;
}

// One routine called through the face (vFace) or reference: A and B are read, C is updated.
struct Call {
    // Shown through SCOPED_TRACE, so a failure tells which routine and which option letters it
    // came from.
    std::string mName;
    // The routines that take no second operand ignore vB. For dtrmm and dtrsm, vC is the
    // right-hand matrix that they overwrite with the result.
    std::function<void(bool vFace, double const* vA, double const* vB, double* vC)> mRun;
};

std::vector<Call> Calls()
{
    // BLAS takes scalars by address, and the lambdas copy only the pointers. The values are static
    // because the lambdas run after this function has returned, when ordinary locals would be
    // gone.
    static int const kSize = kN;
    // Neither alpha nor beta is 0 or 1, so no call takes a shortcut BLAS has for those values,
    // such as returning early or leaving out the scaling.
    static double const kAlpha = 0.75;
    static double const kBeta = -1.5;
    static int const kOne = 1;
    int const* const vN = &kSize;
    double const* const vAlpha = &kAlpha;
    double const* const vBeta = &kBeta;
    return {
        {"dgemm N N",
         [=](bool vFace, double const* vA, double const* vB, double* vC) {
             (vFace ? dgemm_ : rmat_ref_dgemm_)("N", "N", vN, vN, vN, vAlpha, vA, vN, vB, vN, vBeta,
                                                vC, vN, 1, 1);
         }},
        {"dgemm T N",
         [=](bool vFace, double const* vA, double const* vB, double* vC) {
             (vFace ? dgemm_ : rmat_ref_dgemm_)("T", "N", vN, vN, vN, vAlpha, vA, vN, vB, vN, vBeta,
                                                vC, vN, 1, 1);
         }},
        {"dsyrk L N",
         [=](bool vFace, double const* vA, double const*, double* vC) {
             (vFace ? dsyrk_ : rmat_ref_dsyrk_)("L", "N", vN, vN, vAlpha, vA, vN, vBeta, vC, vN, 1,
                                                1);
         }},
        {"dsyrk U T",
         [=](bool vFace, double const* vA, double const*, double* vC) {
             (vFace ? dsyrk_ : rmat_ref_dsyrk_)("U", "T", vN, vN, vAlpha, vA, vN, vBeta, vC, vN, 1,
                                                1);
         }},
        {"dsyr2k U N",
         [=](bool vFace, double const* vA, double const* vB, double* vC) {
             (vFace ? dsyr2k_ : rmat_ref_dsyr2k_)("U", "N", vN, vN, vAlpha, vA, vN, vB, vN, vBeta,
                                                  vC, vN, 1, 1);
         }},
        {"dsymm L L",
         [=](bool vFace, double const* vA, double const* vB, double* vC) {
             (vFace ? dsymm_ : rmat_ref_dsymm_)("L", "L", vN, vN, vAlpha, vA, vN, vB, vN, vBeta, vC,
                                                vN, 1, 1);
         }},
        {"dsymm R U",
         [=](bool vFace, double const* vA, double const* vB, double* vC) {
             (vFace ? dsymm_ : rmat_ref_dsymm_)("R", "U", vN, vN, vAlpha, vA, vN, vB, vN, vBeta, vC,
                                                vN, 1, 1);
         }},
        {"dtrmm L U N N",
         [=](bool vFace, double const* vA, double const*, double* vC) {
             (vFace ? dtrmm_ : rmat_ref_dtrmm_)("L", "U", "N", "N", vN, vN, vAlpha, vA, vN, vC, vN,
                                                1, 1, 1, 1);
         }},
        {"dtrmm R L T U",
         [=](bool vFace, double const* vA, double const*, double* vC) {
             (vFace ? dtrmm_ : rmat_ref_dtrmm_)("R", "L", "T", "U", vN, vN, vAlpha, vA, vN, vC, vN,
                                                1, 1, 1, 1);
         }},
        {"dtrsm L L N U",
         [=](bool vFace, double const* vA, double const*, double* vC) {
             (vFace ? dtrsm_ : rmat_ref_dtrsm_)("L", "L", "N", "U", vN, vN, vAlpha, vA, vN, vC, vN,
                                                1, 1, 1, 1);
         }},
        {"dtrsm R U N N",
         [=](bool vFace, double const* vA, double const*, double* vC) {
             (vFace ? dtrsm_ : rmat_ref_dtrsm_)("R", "U", "N", "N", vN, vN, vAlpha, vA, vN, vC, vN,
                                                1, 1, 1, 1);
         }},
        {"dgemv N, x with a stride",
         [=](bool vFace, double const* vA, double const* vB, double* vC) {
             // With a stride of 2, x is elements 0, 2, ... 398 of B, well inside its 40,000. y is
             // the first 200 elements of C, and the rest must come back unchanged.
             static int const kTwo = 2;
             (vFace ? dgemv_ : rmat_ref_dgemv_)("N", vN, vN, vAlpha, vA, vN, vB, &kTwo, vBeta, vC,
                                                &kOne, 1);
         }},
    };
}

TEST(BlasScratchFailure, EveryCopyingRoutineFallsBackToReferenceBits)
{
    // The three operands are built once and stay const. Each call updates its own copies of vC, so
    // no routine's result feeds the next.
    std::vector<double> const vA = Operand(1);
    std::vector<double> const vB = Operand(2);
    std::vector<double> const vC = Operand(3);
    for (Call const& vCall : Calls()) {
        SCOPED_TRACE(vCall.mName);
        std::vector<double> vReference = vC;
        // Reference runs on the test's own thread, before the failure guard exists, so its result
        // is computed under normal conditions.
        vCall.mRun(false, vA.data(), vB.data(), vReference.data());
        std::vector<double> vFace = vC;
        std::size_t vAsked = 0;
        // An exception that left this lambda would end the whole program through std::terminate,
        // not just fail one expectation. The routine therefore has to deal with the failed
        // allocation itself.
        std::thread vFresh([&] {
            // The guard must be constructed before the call and on this side of the thread's
            // start, so that the routine's first request already fails.
            rmat_test::ArrayNewFailure const vFailure(1, rmat_test::FailMode::FromOn);
            vCall.mRun(true, vA.data(), vB.data(), vFace.data());
            // Read while vFailure is still in scope, since its destructor runs only when the
            // lambda ends.
            vAsked = rmat_test::ArrayNewCount();
        });
        // vAsked and vFace are written by the other thread without a lock; the join is what makes
        // reading them below well defined.
        vFresh.join();
        // The fast path asked for space, so the fallback is what ran.
        EXPECT_GT(vAsked, 0U);
        // Counting gives one message per routine where a check per element could print 40,000. The
        // loop covers the whole array, so a write to the triangle that dsyrk or dsyr2k must leave
        // alone counts too.
        std::size_t vDiffering = 0;
        for (std::size_t vAt = 0; vAt < vFace.size(); ++vAt) {
            if (!rmat_test::SameValue(vFace[vAt], vReference[vAt])) {
                ++vDiffering;
            }
        }
        // EXPECT and not ASSERT, so that one routine's failure does not keep the remaining ones
        // from running.
        EXPECT_EQ(vDiffering, 0U) << "elements that differ from reference";
    }
}

}  // namespace
