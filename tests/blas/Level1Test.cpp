// The face's level 1 routines against reference BLAS's own objects (Debian's libblas.a, renamed
// rmat_ref_*), through both entries, bit for bit: results, every element of the operands
// (the ones between strided elements and past the last included, which must stay as they
// were), NaN where reference has NaN.
#include "kernels/Kernels.h"

#include "../Bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern "C" {
double dasum_(int const*, double const*, int const*);
void daxpy_(int const*, double const*, double const*, int const*, double*, int const*);
void dcopy_(int const*, double const*, int const*, double*, int const*);
double ddot_(int const*, double const*, int const*, double const*, int const*);
double dnrm2_(int const*, double const*, int const*);
void drot_(int const*, double*, int const*, double*, int const*, double const*, double const*);
void drotg_(double*, double*, double*, double*);
void drotm_(int const*, double*, int const*, double*, int const*, double const*);
void drotmg_(double*, double*, double*, double const*, double*);
void dscal_(int const*, double const*, double*, int const*);
double dsdot_(int const*, float const*, int const*, float const*, int const*);
void dswap_(int const*, double*, int const*, double*, int const*);
int idamax_(int const*, double const*, int const*);

double rmat_ref_dasum_(int const*, double const*, int const*);
void rmat_ref_daxpy_(int const*, double const*, double const*, int const*, double*, int const*);
void rmat_ref_dcopy_(int const*, double const*, int const*, double*, int const*);
double rmat_ref_ddot_(int const*, double const*, int const*, double const*, int const*);
double rmat_ref_dnrm2_(int const*, double const*, int const*);
void rmat_ref_drot_(int const*, double*, int const*, double*, int const*, double const*,
                    double const*);
void rmat_ref_drotg_(double*, double*, double*, double*);
void rmat_ref_drotm_(int const*, double*, int const*, double*, int const*, double const*);
void rmat_ref_drotmg_(double*, double*, double*, double const*, double*);
void rmat_ref_dscal_(int const*, double const*, double*, int const*);
double rmat_ref_dsdot_(int const*, float const*, int const*, float const*, int const*);
void rmat_ref_dswap_(int const*, double*, int const*, double*, int const*);
int rmat_ref_idamax_(int const*, double const*, int const*);

double cblas_dasum(int, double const*, int);
void cblas_daxpy(int, double, double const*, int, double*, int);
void cblas_dcopy(int, double const*, int, double*, int);
double cblas_ddot(int, double const*, int, double const*, int);
double cblas_dnrm2(int, double const*, int);
void cblas_drot(int, double*, int, double*, int, double, double);
void cblas_drotg(double*, double*, double*, double*);
void cblas_drotm(int, double*, int, double*, int, double const*);
void cblas_drotmg(double*, double*, double*, double, double*);
void cblas_dscal(int, double, double*, int);
double cblas_dsdot(int, float const*, int, float const*, int);
void cblas_dswap(int, double*, int, double*, int);
std::size_t cblas_idamax(int, double const*, int);

double rmat_ref_cblas_dasum(int, double const*, int);
void rmat_ref_cblas_daxpy(int, double, double const*, int, double*, int);
void rmat_ref_cblas_dcopy(int, double const*, int, double*, int);
double rmat_ref_cblas_ddot(int, double const*, int, double const*, int);
double rmat_ref_cblas_dnrm2(int, double const*, int);
void rmat_ref_cblas_drot(int, double*, int, double*, int, double, double);
void rmat_ref_cblas_drotg(double*, double*, double*, double*);
void rmat_ref_cblas_drotm(int, double*, int, double*, int, double const*);
void rmat_ref_cblas_drotmg(double*, double*, double*, double, double*);
void rmat_ref_cblas_dscal(int, double, double*, int);
double rmat_ref_cblas_dsdot(int, float const*, int, float const*, int);
void rmat_ref_cblas_dswap(int, double*, int, double*, int);
std::size_t rmat_ref_cblas_idamax(int, double const*, int);
}

namespace {

using rmat_test::Bits;
using rmat_test::SameValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kDenorm = std::numeric_limits<double>::denorm_min();
// What the elements between and after the strided ones hold: no routine gives it.
constexpr double kUntouched = -1234.5;

// The routines over vectors; drotg and drotmg take scalars and have tables of their own.
enum class Routine { Dasum, Daxpy, Dcopy, Ddot, Dnrm2, Drot, Drotm, Dscal, Dsdot, Dswap, Idamax };

char const* RoutineName(Routine vRoutine)
{
    switch (vRoutine) {
    case Routine::Dasum: return "dasum";
    case Routine::Daxpy: return "daxpy";
    case Routine::Dcopy: return "dcopy";
    case Routine::Ddot: return "ddot";
    case Routine::Dnrm2: return "dnrm2";
    case Routine::Drot: return "drot";
    case Routine::Drotm: return "drotm";
    case Routine::Dscal: return "dscal";
    case Routine::Dsdot: return "dsdot";
    case Routine::Dswap: return "dswap";
    case Routine::Idamax: return "idamax";
    }
    return "?";
}

// For GoogleTest's messages, which would otherwise print the enumeration's bytes.
void PrintTo(Routine vRoutine, std::ostream* vTo)
{
    *vTo << RoutineName(vRoutine);
}

bool OneVector(Routine vRoutine)
{
    return vRoutine == Routine::Dasum || vRoutine == Routine::Dnrm2 || vRoutine == Routine::Dscal ||
           vRoutine == Routine::Idamax;
}

// Which magnitudes a vector's elements are drawn from (a set of these bits): dnrm2 sums each
// in an accumulator of its own, and its result is put together differently for each mix.
// The last two straddle its bounds 2^-511 and 2^486, where elements of like size fall into
// different accumulators.
enum Magnitudes : unsigned { kOrdinary = 1, kTiny = 2, kHuge = 4, kNearSmall = 8, kNearBig = 16 };

struct VectorCase {
    Routine mRoutine;
    bool mCblas;
    int mN;
    int mIncX;
    int mIncY;
    unsigned mMagnitudes;
    unsigned mSpecials;  // in 1/64ths: how often an element is a special value
    std::uint64_t mSeed;
    int mPattern;  // 0: x drawn like y; else one of the chosen vectors of ChosenValue
};

class Values {
public:
    explicit Values(std::uint64_t vSeed) : mState(vSeed * 0x9E3779B97F4A7C15ULL + 11U) {}

    std::uint64_t Draw()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        return mState >> 11;
    }

    template <std::size_t vCount>
    double Pick(double const (&vFrom)[vCount])
    {
        return vFrom[Draw() % vCount];
    }

    // A double over the chosen magnitudes, or a value that takes the routines down their
    // special branches: dnrm2's thresholds 2^-511 and 2^486 with their neighbours among them.
    double Next(unsigned vMagnitudes, unsigned vSpecials)
    {
        static double const kSpecial[] = {0.0,
                                          -0.0,
                                          kNaN,
                                          kInf,
                                          -kInf,
                                          3 * kDenorm,
                                          -kDenorm,
                                          0x1p-511,
                                          -0x1.fffffffffffffp-512,
                                          0x1p486,
                                          -0x1.0000000000001p486,
                                          1e-300,
                                          -1e300,
                                          kMax,
                                          1.0};
        if (Draw() % 64 < vSpecials) {
            return Pick(kSpecial);
        }
        std::uint64_t const vDrawn = Draw();
        double const vSign = (vDrawn & 1U) != 0 ? -1.0 : 1.0;
        unsigned vClass = 0;
        while (vClass == 0) {
            vClass = vMagnitudes & (1U << (Draw() % 5));
        }
        // Exponents within each magnitude; mantissas of every length, so that sums round.
        int vLow = -12;
        int vHigh = 12;
        if (vClass == kTiny) {
            vLow = -1074;
            vHigh = -512;
        } else if (vClass == kHuge) {
            vLow = 487;
            vHigh = 1023;
        } else if (vClass == kNearSmall) {
            vLow = -524;
            vHigh = -498;
        } else if (vClass == kNearBig) {
            vLow = 473;
            vHigh = 499;
        }
        int const vExponent =
            vLow + static_cast<int>((vDrawn >> 1) % static_cast<std::uint64_t>(vHigh - vLow + 1));
        double const vMantissa = static_cast<double>((vDrawn >> 12) % (1U << 30)) / (1U << 30);
        return vSign * std::ldexp(1.0 + vMantissa, vExponent);
    }

    // The same for dsdot's floats, whose products and sums are exact or rounded in double.
    float NextFloat(unsigned vMagnitudes, unsigned vSpecials)
    {
        static double const kSpecial[] = {0.0,      -0.0,      kNaN,           kInf, -kInf,
                                          0x1p-149, -0x1p-126, 0x1.fffffep127, 1.0};
        if (Draw() % 64 < vSpecials) {
            return static_cast<float>(Pick(kSpecial));
        }
        double const vValue = Next(vMagnitudes, 0);
        int vExponent = 0;
        double const vFraction = std::frexp(vValue, &vExponent);
        // Tiny ones as float subnormals, huge ones near float's largest.
        int const vShifted = vExponent < -100  ? -126 - (vExponent % 24 + 24) % 24
                             : vExponent > 100 ? 100 + vExponent % 28
                                               : vExponent;
        return static_cast<float>(std::ldexp(vFraction, vShifted));
    }

private:
    std::uint64_t mState;
};

// A strided vector as reference reads it: 1 + (n - 1) |inc| elements, the strided ones
// drawn, the rest and a few past the end holding kUntouched.
template <class T, class Draw>
std::vector<T> Strided(int vN, int vInc, Draw const& vDraw)
{
    std::size_t const vStep = static_cast<std::size_t>(vInc < 0 ? -vInc : vInc);
    std::size_t const vCount = vN > 1 ? static_cast<std::size_t>(vN) : 1;
    std::vector<T> vTo(1 + (vCount - 1) * vStep + 3, static_cast<T>(kUntouched));
    for (std::size_t vI = 0; vI < static_cast<std::size_t>(vN > 0 ? vN : 0); ++vI) {
        vTo[vI * vStep] = vDraw();
    }
    return vTo;
}

// Element vAt of chosen vector vPattern of vN elements, for what random vectors seldom hold:
// a NaN first, ties of the largest magnitude, infinities of both signs, NaNs everywhere, zeros
// of both signs, the largest last, NaNs among others, the largest ending idamax's first span
// of 256 with its tie after it. vDraw gives an ordinary value where the pattern has none.
template <class Draw>
double ChosenValue(int vPattern, int vAt, int vN, Draw const& vDraw)
{
    double const vOrdinary = vDraw();
    switch (vPattern) {
    case 1: return vAt == 0 ? kNaN : vOrdinary;
    case 2: return static_cast<double>((vAt * 7) % 5 - 2);
    case 3: return vAt == vN / 3 ? -kInf : vAt == 2 * vN / 3 ? kInf : vOrdinary;
    case 4: return vAt == vN / 2 ? vOrdinary : kNaN;
    case 5: return vAt % 2 == 0 ? 0.0 : -0.0;
    case 6: return (vAt % 2 == 0 ? 1.0 : -1.0) * (vAt + 1);
    case 7: return vAt % 3 == 1 ? kNaN : vOrdinary;
    default: return vAt == 255 % vN ? 1e300 : vAt == 256 ? -1e300 : vOrdinary;
    }
}

// A case's operands and scalars, and after a call everything the routine may have changed.
struct State {
    std::vector<double> mX, mY;
    std::vector<float> mFloatX, mFloatY;
    double mAlpha = 0.0;
    double mC = 0.0;
    double mS = 0.0;
    double mParam[5] = {};
    double mResult = 0.0;
    std::size_t mIndex = 0;
};

State MakeState(VectorCase const& vCase)
{
    static double const kAlphas[] = {0.0, -0.0, 1.0, -1.0, 2.5, -0.1, kNaN, kInf, 1e-300, 3e300};
    static double const kCosines[] = {0.6, 1.0, 0.0, -0.8, kNaN, 2.0, 1e-300, -0.0};
    static double const kSines[] = {0.8, 0.0, 1.0, 0.6, 0.5, -kInf, 1e300, -0.0};
    // Every flag reference tells apart, and ones it does not name (2, 0.5, NaN take the
    // branch for 1; -0.5 the one for -1).
    static double const kFlags[] = {-2.0, -1.0, 0.0, 1.0, 2.0, 0.5, -0.5, kNaN};
    Values vValues(vCase.mSeed);
    State vState;
    if (vCase.mRoutine == Routine::Dsdot) {
        auto vDraw = [&]() { return vValues.NextFloat(vCase.mMagnitudes, vCase.mSpecials); };
        vState.mFloatX = Strided<float>(vCase.mN, vCase.mIncX, vDraw);
        vState.mFloatY = Strided<float>(vCase.mN, vCase.mIncY, vDraw);
        return vState;
    }
    auto vDraw = [&]() { return vValues.Next(vCase.mMagnitudes, vCase.mSpecials); };
    int vAt = 0;
    auto vDrawX = [&]() {
        return vCase.mPattern == 0 ? vDraw() : ChosenValue(vCase.mPattern, vAt++, vCase.mN, vDraw);
    };
    vState.mX = Strided<double>(vCase.mN, vCase.mIncX, vDrawX);
    if (!OneVector(vCase.mRoutine)) {
        vState.mY = Strided<double>(vCase.mN, vCase.mIncY, vDraw);
    }
    vState.mAlpha = vValues.Pick(kAlphas);
    std::uint64_t const vRotation = vValues.Draw() % 8;
    vState.mC = kCosines[vRotation];
    vState.mS = kSines[vRotation];
    vState.mParam[0] = vValues.Pick(kFlags);
    for (int vI = 1; vI < 5; ++vI) {
        vState.mParam[vI] = vValues.Next(kOrdinary, 6);
    }
    return vState;
}

// Runs vCase on vState through the face or through reference, by the case's entry.
void Run(VectorCase const& vCase, State& vState, bool vFace)
{
    int const vN = vCase.mN;
    int const vIncX = vCase.mIncX;
    int const vIncY = vCase.mIncY;
    double* const vX = vState.mX.data();
    double* const vY = vState.mY.data();
    bool const vC = vCase.mCblas;
    switch (vCase.mRoutine) {
    case Routine::Dasum:
        vState.mResult = vC ? (vFace ? cblas_dasum : rmat_ref_cblas_dasum)(vN, vX, vIncX)
                            : (vFace ? dasum_ : rmat_ref_dasum_)(&vN, vX, &vIncX);
        break;
    case Routine::Daxpy:
        if (vC) {
            (vFace ? cblas_daxpy : rmat_ref_cblas_daxpy)(vN, vState.mAlpha, vX, vIncX, vY, vIncY);
        } else {
            (vFace ? daxpy_ : rmat_ref_daxpy_)(&vN, &vState.mAlpha, vX, &vIncX, vY, &vIncY);
        }
        break;
    case Routine::Dcopy:
        if (vC) {
            (vFace ? cblas_dcopy : rmat_ref_cblas_dcopy)(vN, vX, vIncX, vY, vIncY);
        } else {
            (vFace ? dcopy_ : rmat_ref_dcopy_)(&vN, vX, &vIncX, vY, &vIncY);
        }
        break;
    case Routine::Ddot:
        vState.mResult = vC ? (vFace ? cblas_ddot : rmat_ref_cblas_ddot)(vN, vX, vIncX, vY, vIncY)
                            : (vFace ? ddot_ : rmat_ref_ddot_)(&vN, vX, &vIncX, vY, &vIncY);
        break;
    case Routine::Dnrm2:
        vState.mResult = vC ? (vFace ? cblas_dnrm2 : rmat_ref_cblas_dnrm2)(vN, vX, vIncX)
                            : (vFace ? dnrm2_ : rmat_ref_dnrm2_)(&vN, vX, &vIncX);
        break;
    case Routine::Drot:
        if (vC) {
            (vFace ? cblas_drot : rmat_ref_cblas_drot)(vN, vX, vIncX, vY, vIncY, vState.mC,
                                                       vState.mS);
        } else {
            (vFace ? drot_ : rmat_ref_drot_)(&vN, vX, &vIncX, vY, &vIncY, &vState.mC, &vState.mS);
        }
        break;
    case Routine::Drotm:
        if (vC) {
            (vFace ? cblas_drotm : rmat_ref_cblas_drotm)(vN, vX, vIncX, vY, vIncY, vState.mParam);
        } else {
            (vFace ? drotm_ : rmat_ref_drotm_)(&vN, vX, &vIncX, vY, &vIncY, vState.mParam);
        }
        break;
    case Routine::Dscal:
        if (vC) {
            (vFace ? cblas_dscal : rmat_ref_cblas_dscal)(vN, vState.mAlpha, vX, vIncX);
        } else {
            (vFace ? dscal_ : rmat_ref_dscal_)(&vN, &vState.mAlpha, vX, &vIncX);
        }
        break;
    case Routine::Dsdot: {
        float const* const vFx = vState.mFloatX.data();
        float const* const vFy = vState.mFloatY.data();
        vState.mResult =
            vC ? (vFace ? cblas_dsdot : rmat_ref_cblas_dsdot)(vN, vFx, vIncX, vFy, vIncY)
               : (vFace ? dsdot_ : rmat_ref_dsdot_)(&vN, vFx, &vIncX, vFy, &vIncY);
        break;
    }
    case Routine::Dswap:
        if (vC) {
            (vFace ? cblas_dswap : rmat_ref_cblas_dswap)(vN, vX, vIncX, vY, vIncY);
        } else {
            (vFace ? dswap_ : rmat_ref_dswap_)(&vN, vX, &vIncX, vY, &vIncY);
        }
        break;
    case Routine::Idamax:
        // Fortran's 1-based index and CBLAS's 0-based one, each compared with its own.
        vState.mIndex =
            vC ? (vFace ? cblas_idamax : rmat_ref_cblas_idamax)(vN, vX, vIncX)
               : static_cast<std::size_t>((vFace ? idamax_ : rmat_ref_idamax_)(&vN, vX, &vIncX));
        break;
    }
}

std::string Describe(VectorCase const& vCase)
{
    char vText[160];
    std::snprintf(vText, sizeof vText,
                  "%s%s n=%d incx=%d incy=%d magnitudes=%u specials=%u seed=%llu pattern=%d",
                  vCase.mCblas ? "cblas_" : "", RoutineName(vCase.mRoutine), vCase.mN, vCase.mIncX,
                  vCase.mIncY, vCase.mMagnitudes, vCase.mSpecials,
                  static_cast<unsigned long long>(vCase.mSeed), vCase.mPattern);
    return vText;
}

std::string ValueDifference(char const* vWhat, std::size_t vAt, double vFace, double vReference)
{
    char vText[200];
    std::snprintf(vText, sizeof vText, ": %s[%zu] is %a (%016llx), reference %a (%016llx)", vWhat,
                  vAt, vFace, static_cast<unsigned long long>(Bits(vFace)), vReference,
                  static_cast<unsigned long long>(Bits(vReference)));
    return vText;
}

// The first element of vFace that is not vReference's value, described; empty if none.
template <class T>
std::string FirstDifference(char const* vWhat, std::vector<T> const& vFace,
                            std::vector<T> const& vReference)
{
    for (std::size_t vAt = 0; vAt < vFace.size(); ++vAt) {
        double const vF = static_cast<double>(vFace[vAt]);
        double const vR = static_cast<double>(vReference[vAt]);
        if (!SameValue(vF, vR)) {
            return ValueDifference(vWhat, vAt, vF, vR);
        }
    }
    return std::string();
}

// Empty when the face leaves everything as reference does; else the case and what differs.
std::string CompareCase(VectorCase const& vCase)
{
    State const vStart = MakeState(vCase);
    State vFace = vStart;
    State vReference = vStart;
    Run(vCase, vFace, true);
    Run(vCase, vReference, false);
    std::string vFound;
    if (!SameValue(vFace.mResult, vReference.mResult)) {
        vFound = ValueDifference("result", 0, vFace.mResult, vReference.mResult);
    } else if (vFace.mIndex != vReference.mIndex) {
        vFound = ": index " + std::to_string(vFace.mIndex) + ", reference " +
                 std::to_string(vReference.mIndex);
    } else {
        vFound = FirstDifference("x", vFace.mX, vReference.mX);
        if (vFound.empty()) {
            vFound = FirstDifference("y", vFace.mY, vReference.mY);
        }
        // dsdot only reads its operands: a change shows here as a difference from the start.
        if (vFound.empty()) {
            vFound = FirstDifference("x", vFace.mFloatX, vStart.mFloatX);
        }
        if (vFound.empty()) {
            vFound = FirstDifference("y", vFace.mFloatY, vStart.mFloatY);
        }
    }
    return vFound.empty() ? vFound : Describe(vCase) + vFound;
}

// Every size around the unrolled loops' widths (3 to 7) and the vector widths, a few hundred;
// steps of both signs and 0 (reference meets one element n times); magnitude mixes that take
// dnrm2 through each of its ways of putting its sums together, with and without special
// values. The same seeds every run.
std::vector<VectorCase> CasesFor(Routine vRoutine)
{
    static int const kSizes[] = {-1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,
                                 14, 15, 16, 17, 18, 19, 21, 23, 29, 31, 33, 64, 100, 257, 333};
    static int const kSteps[][2] = {{1, 1},  {2, 1}, {1, 2},   {1, -1}, {-1, 1}, {-1, -1}, {-3, 2},
                                    {2, -3}, {3, 3}, {-2, -2}, {0, 1},  {1, 0},  {0, 0},   {-1, 0}};
    static unsigned const kMixes[][2] = {{kOrdinary, 0},
                                         {kOrdinary, 8},
                                         {kTiny, 0},
                                         {kHuge, 0},
                                         {kOrdinary | kTiny, 0},
                                         {kOrdinary | kHuge, 0},
                                         {kTiny | kHuge, 2},
                                         {kOrdinary | kTiny | kHuge, 4},
                                         {kOrdinary, 24},
                                         {kNearSmall, 0},
                                         {kNearBig, 0},
                                         {kNearSmall | kNearBig, 4}};
    std::vector<VectorCase> vCases;
    std::set<int> vSeenX;
    std::uint64_t vSeed = 1000U * (static_cast<std::uint64_t>(vRoutine) + 1);
    for (auto const& vSteps : kSteps) {
        // One vector: incy means nothing, so each incx once.
        if (OneVector(vRoutine) && !vSeenX.insert(vSteps[0]).second) {
            continue;
        }
        for (int const vN : kSizes) {
            for (auto const& vMix : kMixes) {
                for (bool const vCblas : {false, true}) {
                    vCases.push_back(
                        {vRoutine, vCblas, vN, vSteps[0], vSteps[1], vMix[0], vMix[1], ++vSeed, 0});
                }
            }
        }
    }
    return vCases;
}

std::vector<std::string> Differences(std::vector<VectorCase> const& vCases)
{
    std::vector<std::string> vFound;
    for (VectorCase const& vCase : vCases) {
        std::string vDifference = CompareCase(vCase);
        if (!vDifference.empty() && vFound.size() < 5) {
            vFound.push_back(std::move(vDifference));
        }
    }
    return vFound;
}

std::string Joined(std::vector<std::string> const& vLines)
{
    std::string vText;
    for (std::string const& vLine : vLines) {
        vText += vLine + "\n";
    }
    return vText;
}

using rmat_kernels::Path;

// Each routine on each kernel path, whose choice the contiguous loops follow.
class Level1Bits : public ::testing::TestWithParam<std::tuple<Routine, Path>> {};

TEST_P(Level1Bits, MatchesReference)
{
    Path const vPath = std::get<1>(GetParam());
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        GTEST_SKIP() << rmat_kernels::PathName(vPath) << " does not run on this CPU and OS";
    }
    std::vector<std::string> const vFound = Differences(CasesFor(std::get<0>(GetParam())));
    EXPECT_TRUE(vFound.empty()) << Joined(vFound);
}

std::string RoutinePathName(::testing::TestParamInfo<std::tuple<Routine, Path>> const& vInfo)
{
    return std::string(RoutineName(std::get<0>(vInfo.param))) + "_" +
           rmat_kernels::PathName(std::get<1>(vInfo.param));
}

INSTANTIATE_TEST_SUITE_P(
    Routines, Level1Bits,
    ::testing::Combine(::testing::Values(Routine::Dasum, Routine::Daxpy, Routine::Dcopy,
                                         Routine::Ddot, Routine::Dnrm2, Routine::Drot,
                                         Routine::Drotm, Routine::Dscal, Routine::Dsdot,
                                         Routine::Dswap, Routine::Idamax),
                       ::testing::Values(Path::Portable)),
    RoutinePathName);

// The routines whose contiguous loops have wide forms.
INSTANTIATE_TEST_SUITE_P(WidePaths, Level1Bits,
                         ::testing::Combine(::testing::Values(Routine::Daxpy, Routine::Drot,
                                                              Routine::Drotm, Routine::Dscal,
                                                              Routine::Dswap),
                                            ::testing::Values(Path::Avx2, Path::Avx512)),
                         RoutinePathName);

// The chosen vectors as x, long enough for the contiguous loops' lanes, and for idamax's
// spans of 256 (600: its infinities and ties fall in different spans).
TEST(Level1Vectors, ChosenVectorsMatchReference)
{
    std::vector<VectorCase> vCases;
    std::uint64_t vSeed = 500;
    for (int vRoutine = 0; vRoutine <= static_cast<int>(Routine::Idamax); ++vRoutine) {
        if (static_cast<Routine>(vRoutine) == Routine::Dsdot) {
            continue;
        }
        for (int const vPattern : {1, 2, 3, 4, 5, 6, 7, 8}) {
            for (int const vN : {16, 37, 64, 600}) {
                for (int const vIncX : {1, 2, -1}) {
                    for (bool const vCblas : {false, true}) {
                        vCases.push_back({static_cast<Routine>(vRoutine), vCblas, vN, vIncX, 1,
                                          kOrdinary, 0, ++vSeed, vPattern});
                    }
                }
            }
        }
    }
    for (Path const vPath : {Path::Portable, Path::Avx2, Path::Avx512}) {
        rmat_kernels::ScopedPath const vForced(vPath);
        if (vForced.Forced()) {
            std::vector<std::string> const vFound = Differences(vCases);
            EXPECT_TRUE(vFound.empty()) << rmat_kernels::PathName(vPath) << ":\n" << Joined(vFound);
        }
    }
}

// Two callers at once, each running every routine's table: the routines keep nothing between
// calls, so each thread's results are reference's.
TEST(Level1Threads, TwoCallersAtOnceMatchReference)
{
    std::vector<VectorCase> vCases;
    for (int vRoutine = 0; vRoutine <= static_cast<int>(Routine::Idamax); ++vRoutine) {
        std::vector<VectorCase> const vOwn = CasesFor(static_cast<Routine>(vRoutine));
        vCases.insert(vCases.end(), vOwn.begin(), vOwn.end());
    }
    std::vector<std::string> vFound[2];
    auto vCaller = [&](int vWhich) { vFound[vWhich] = Differences(vCases); };
    std::thread vOther(vCaller, 1);
    vCaller(0);
    vOther.join();
    EXPECT_TRUE(vFound[0].empty()) << Joined(vFound[0]);
    EXPECT_TRUE(vFound[1].empty()) << Joined(vFound[1]);
}

// drotg's arguments: zeros of both signs (its early returns), values at and past its scaling
// bounds 2^-1022 and 2^1023, subnormals, Inf and NaN, and ties of |a| and |b| (which decide
// the sign and what b returns).
TEST(Level1Rotations, DrotgMatchesReference)
{
    static double const kValues[] = {0.0,      -0.0,   1.0,      -1.0,      3.0,     -4.0,
                                     0.5,      1e-300, -1e300,   0x1p-1022, kDenorm, -5 * kDenorm,
                                     0x1p1023, -kMax,  0x1p-540, 0x1p540,   kInf,    -kInf,
                                     kNaN,     1e-160, 7e154,    -2.5e-308};
    std::vector<std::string> vFound;
    for (double const vA : kValues) {
        for (double const vB : kValues) {
            for (bool const vCblas : {false, true}) {
                double vFace[4] = {vA, vB, kUntouched, kUntouched};
                double vReference[4] = {vA, vB, kUntouched, kUntouched};
                auto const vCall = vCblas ? cblas_drotg : drotg_;
                auto const vRefCall = vCblas ? rmat_ref_cblas_drotg : rmat_ref_drotg_;
                vCall(&vFace[0], &vFace[1], &vFace[2], &vFace[3]);
                vRefCall(&vReference[0], &vReference[1], &vReference[2], &vReference[3]);
                for (std::size_t vAt = 0; vAt < 4 && vFound.size() < 5; ++vAt) {
                    if (!SameValue(vFace[vAt], vReference[vAt])) {
                        char vText[80];
                        std::snprintf(vText, sizeof vText, "%sdrotg a=%a b=%a",
                                      vCblas ? "cblas_" : "", vA, vB);
                        vFound.push_back(vText + ValueDifference("(a, b, c, s)", vAt, vFace[vAt],
                                                                 vReference[vAt]));
                        break;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(vFound.empty()) << Joined(vFound);
}

// drotmg's arguments: d1 < 0 and d2 < 0, y1 = 0 (flag -2), each of the flags it chooses, and
// d1 and d2 on both sides of its rescaling bounds (RGAMSQ, GAMSQ), so that the rescaling runs
// for d1, for d2, for both and several times. d1 and d2 stay finite and below 1e280, where
// reference's rescaling loop ends: an infinite d never leaves it (the face returns there,
// checked by the next test).
TEST(Level1Rotations, DrotmgMatchesReference)
{
    static double const kScales[] = {0.0,    -0.0,        1.0,          -1.0,     2.5,
                                     -3.0,   1e-10,       5.9604645e-8, 16777216, 1e10,
                                     1e-300, 3 * kDenorm, 1e280,        -1e200,   kNaN};
    static double const kCoordinates[] = {0.0,  -0.0, 1.0,   -1.0, 3.5,     1e-200, -1e200,
                                          4096, kInf, -kInf, kNaN, kDenorm, 0.75,   -1e-5};
    std::vector<std::string> vFound;
    for (double const vD1 : kScales) {
        for (double const vD2 : kScales) {
            for (double const vX1 : kCoordinates) {
                for (double const vY1 : kCoordinates) {
                    // Nor does it leave it when d2 < 0 and d2 * y1 * y1 underflows to -0.0:
                    // the flag-1 branch then makes d1 = d2 < 0, which no rescaling brings up.
                    if (vD2 < 0.0 && vD2 * vY1 != 0.0 && vD2 * vY1 * vY1 == 0.0) {
                        continue;
                    }
                    for (bool const vCblas : {false, true}) {
                        // d1, d2, x1, then the five of param, which reference writes only in
                        // part.
                        double vFace[8] = {vD1,        vD2,        vX1,        kUntouched,
                                           kUntouched, kUntouched, kUntouched, kUntouched};
                        double vReference[8];
                        std::copy(vFace, vFace + 8, vReference);
                        if (vCblas) {
                            cblas_drotmg(&vFace[0], &vFace[1], &vFace[2], vY1, &vFace[3]);
                            rmat_ref_cblas_drotmg(&vReference[0], &vReference[1], &vReference[2],
                                                  vY1, &vReference[3]);
                        } else {
                            drotmg_(&vFace[0], &vFace[1], &vFace[2], &vY1, &vFace[3]);
                            rmat_ref_drotmg_(&vReference[0], &vReference[1], &vReference[2], &vY1,
                                             &vReference[3]);
                        }
                        for (std::size_t vAt = 0; vAt < 8 && vFound.size() < 5; ++vAt) {
                            if (!SameValue(vFace[vAt], vReference[vAt])) {
                                char vText[120];
                                std::snprintf(vText, sizeof vText,
                                              "%sdrotmg d1=%a d2=%a x1=%a y1=%a",
                                              vCblas ? "cblas_" : "", vD1, vD2, vX1, vY1);
                                vFound.push_back(vText + ValueDifference("(d1, d2, x1, param)", vAt,
                                                                         vFace[vAt],
                                                                         vReference[vAt]));
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(vFound.empty()) << Joined(vFound);
}

// Where reference's rescaling never ends (an infinite d1 or d2 that reaches it, or a d1 made
// negative), the face returns reference's answer for a negative d1: flag -1, H = 0 and d1 =
// d2 = x1 = 0.
TEST(Level1Rotations, DrotmgReturnsWhereReferenceWouldNotEnd)
{
    struct Args {
        double mD1;
        double mD2;
        double mX1;
        double mY1;
    };
    static Args const kArgs[] = {
        {kInf, 1.0, 1.0, 0.5},        // |q1| > |q2|: d1 / u stays infinite
        {1.0, kInf, 0.5, 1.0},        // flag 1: d1 <- d2 / u is infinite
        {1.0, kInf, 2.0, 1.0},        // flag 0: d2 / u is infinite
        {1.0, -1e-100, 0.0, 1e-200},  // d2 * y1 * y1 is -0.0, q1 = 0: d1 <- d2 / u < 0
    };
    for (Args const& vArgs : kArgs) {
        for (bool const vCblas : {false, true}) {
            double vD1 = vArgs.mD1;
            double vD2 = vArgs.mD2;
            double vX1 = vArgs.mX1;
            double vParam[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
            if (vCblas) {
                cblas_drotmg(&vD1, &vD2, &vX1, vArgs.mY1, vParam);
            } else {
                drotmg_(&vD1, &vD2, &vX1, &vArgs.mY1, vParam);
            }
            SCOPED_TRACE(testing::Message()
                         << (vCblas ? "cblas_" : "") << "drotmg d1=" << vArgs.mD1
                         << " d2=" << vArgs.mD2 << " x1=" << vArgs.mX1 << " y1=" << vArgs.mY1);
            EXPECT_EQ(vParam[0], -1.0);
            for (int vAt = 1; vAt < 5; ++vAt) {
                EXPECT_EQ(vParam[vAt], 0.0) << "H entry " << vAt;
            }
            EXPECT_EQ(vD1, 0.0);
            EXPECT_EQ(vD2, 0.0);
            EXPECT_EQ(vX1, 0.0);
        }
    }
}

}  // namespace
