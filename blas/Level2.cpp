// The level-2 routines, matrix times vector and rank updates, with reference BLAS's checks of
// their arguments and reference's order of operations: every element of a result gets the
// same operations, in the same order, as reference gives it, so its bits are reference's.
//
// Reference steps through a vector from KX, which for a negative increment is its last
// element in memory; Steps holds that start, so that element i of a vector is the one
// reference reaches i-th, whatever the increment. dgemv and dger, the routines programs call
// on large matrices, run on the pool: each element of y or each column of A is summed whole
// by one thread, in reference's order, so the split never shows in the bits. The rest are
// reference's loops.
#include "kernels/Kernels.h"

#include "blas/Face.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(RMAT_KERNELS_AVX2)
#include <immintrin.h>
#endif

namespace rmat_blas {

namespace {

using Diff = std::ptrdiff_t;

// A vector as reference steps through it: element 0 is where reference starts (KX or KY).
template <class Value>
struct Steps {
    Value* mFirst;
    Diff mInc;

    Value& operator[](std::size_t vI) const noexcept
    {
        return mFirst[static_cast<Diff>(vI) * mInc];
    }
};

template <class Value>
Steps<Value> Walk(Value* vX, int vLength, int vInc) noexcept
{
    Diff vStart = 0;
    if (vInc < 0 && vLength > 1) {
        vStart = -static_cast<Diff>(vLength - 1) * vInc;
    }
    return {vX + vStart, vInc};
}

// A column-major matrix with its leading dimension.
struct Matrix {
    double const* mData;
    std::size_t mLd;

    double operator()(std::size_t vI, std::size_t vJ) const noexcept
    {
        return mData[vI + vJ * mLd];
    }
};

std::size_t Size(int vValue) noexcept
{
    return static_cast<std::size_t>(vValue);
}

int AtLeastOne(int vValue) noexcept
{
    return vValue > 1 ? vValue : 1;
}

bool BadTrans(char vTrans) noexcept
{
    return !Same(vTrans, 'N') && !Same(vTrans, 'T') && !Same(vTrans, 'C');
}

bool BadUplo(char vUplo) noexcept
{
    return !Same(vUplo, 'U') && !Same(vUplo, 'L');
}

bool BadDiag(char vDiag) noexcept
{
    return !Same(vDiag, 'U') && !Same(vDiag, 'N');
}

// y's value after reference's beta pass, which reads y only where beta is neither 0 nor 1.
double AfterBeta(double vY, double vBeta) noexcept
{
    if (vBeta == 0.0) {
        return 0.0;
    }
    return vBeta != 1.0 ? vBeta * vY : vY;
}

void BetaPass(Steps<double> vY, std::size_t vLength, double vBeta) noexcept
{
    if (vBeta == 1.0) {
        return;
    }
    for (std::size_t vI = 0; vI < vLength; ++vI) {
        vY[vI] = AfterBeta(vY[vI], vBeta);
    }
}

// ---- Splitting among the pool's threads ----------------------------------------------------

// Below this many elements of A a pass stays on the calling thread (tests lower the grain to
// split small passes as large ones are split).
constexpr std::size_t kShareElements = std::size_t(1) << 17;

// Pieces per thread: enough for threads that arrive early to take those of threads that are
// late, few enough that a piece of rows still reads long runs of each column.
constexpr std::size_t kRowPieces = 2;
constexpr std::size_t kColumnPieces = 4;

// The most pieces one pass is split into.
constexpr std::size_t kMostPieces = 1024;

// This thread's number among those that have run a piece, fixed for its life.
std::size_t ThreadOrdinal() noexcept
{
    static std::atomic<std::size_t> sNext{0};
    thread_local std::size_t const tOrdinal = sNext.fetch_add(1, std::memory_order_relaxed);
    return tOrdinal;
}

// Runs vPart(begin, end) over [0, vUnits) in pieces, vPerThread for each thread when the pass
// over vElements elements of A is worth waking them for. Pieces write disjoint results. Each
// thread has its own run of pieces, named by its number, and takes those first, then any left
// by threads that are late or away: a program that passes the same matrix again and again (an
// iterative solver) then finds each piece in the caches of the core that read it last time,
// which on machines whose cores share several caches holds the whole matrix where one core's
// would not.
template <class Part>
void Split(std::size_t vElements, std::size_t vUnits, std::size_t vPerThread,
           Part const& vPart) noexcept
{
    std::size_t const vGrain = std::min(rmat_kernels::TaskGrain(), kShareElements);
    std::size_t const vThreads = rmat_kernels::ThreadLimit();
    std::size_t const vSeats = std::min({vElements / vGrain, vUnits, vThreads});
    if (vSeats < 2) {
        vPart(std::size_t(0), vUnits);
        return;
    }
    std::size_t const vPieces = std::min({vSeats * vPerThread, vUnits, kMostPieces});
    struct Job {
        Part const* mPart;
        std::size_t mUnits;
        std::size_t mSeats;
        std::size_t mPieces;
        std::atomic<bool> mTaken[kMostPieces];
    };
    Job vJob;
    vJob.mPart = &vPart;
    vJob.mUnits = vUnits;
    vJob.mSeats = vSeats;
    vJob.mPieces = vPieces;
    for (std::size_t vPiece = 0; vPiece < vPieces; ++vPiece) {
        vJob.mTaken[vPiece].store(false, std::memory_order_relaxed);
    }
    // Each task takes one piece not yet taken; there are as many tasks as pieces.
    auto vTask = [](void* vContext, std::size_t vIndex) noexcept {
        (void)vIndex;
        Job& vOwn = *static_cast<Job*>(vContext);
        std::size_t const vSeat = ThreadOrdinal() % vOwn.mSeats;
        std::size_t const vFirst = vSeat * vOwn.mPieces / vOwn.mSeats;
        for (std::size_t vStep = 0; vStep < vOwn.mPieces; ++vStep) {
            std::size_t const vPiece = (vFirst + vStep) % vOwn.mPieces;
            if (!vOwn.mTaken[vPiece].exchange(true, std::memory_order_relaxed)) {
                std::size_t const vBegin = vPiece * vOwn.mUnits / vOwn.mPieces;
                std::size_t const vEnd = (vPiece + 1) * vOwn.mUnits / vOwn.mPieces;
                (*vOwn.mPart)(vBegin, vEnd);
                return;
            }
        }
    };
    rmat_kernels::RunTasks(vPieces, vThreads, vTask, &vJob);
}

// ---- dgemv -----------------------------------------------------------------------------------

// Rows of y (contiguous, after the beta pass) get their terms a(i,j) * t(j) in ascending j; four
// columns at a time, which keeps each y(i)'s order and reads y once per four columns.
void AddColumns(double* vY, std::size_t vRows, double const* vA, std::size_t vLda, double const* vT,
                std::size_t vN) noexcept
{
    std::size_t vJ = 0;
    for (; vJ + 4 <= vN; vJ += 4) {
        double const* const vA0 = vA + vJ * vLda;
        double const* const vA1 = vA0 + vLda;
        double const* const vA2 = vA1 + vLda;
        double const* const vA3 = vA2 + vLda;
        double const vT0 = vT[vJ];
        double const vT1 = vT[vJ + 1];
        double const vT2 = vT[vJ + 2];
        double const vT3 = vT[vJ + 3];
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            vY[vI] = (((vY[vI] + vT0 * vA0[vI]) + vT1 * vA1[vI]) + vT2 * vA2[vI]) + vT3 * vA3[vI];
        }
    }
    for (; vJ < vN; ++vJ) {
        double const* const vA0 = vA + vJ * vLda;
        double const vT0 = vT[vJ];
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            vY[vI] = vY[vI] + vT0 * vA0[vI];
        }
    }
}

// vSums[c] plus a(i, c) * x(i) in ascending i for kSide columns vLda apart, side by side so
// that each column's chain stays serial while several run at once.
template <std::size_t kSide>
void DotSums(double const* vA, std::size_t vLda, std::size_t vM, double const* vX,
             double* vSums) noexcept
{
    double const* vColumn[kSide] = {};
    double vSum[kSide] = {};
    for (std::size_t vC = 0; vC < kSide; ++vC) {
        vColumn[vC] = vA + vC * vLda;
        vSum[vC] = vSums[vC];
    }
    for (std::size_t vI = 0; vI < vM; ++vI) {
        double const vXi = vX[vI];
        for (std::size_t vC = 0; vC < kSide; ++vC) {
            vSum[vC] = vSum[vC] + vColumn[vC][vI] * vXi;
        }
    }
    for (std::size_t vC = 0; vC < kSide; ++vC) {
        vSums[vC] = vSum[vC];
    }
}

// A column of A plus x * t, element by element.
void AddScaled(double* vColumn, double const* vX, std::size_t vRows, double vTemp) noexcept
{
    for (std::size_t vI = 0; vI < vRows; ++vI) {
        vColumn[vI] = vColumn[vI] + vX[vI] * vTemp;
    }
}

}  // namespace

// The same passes with AVX2's four lanes, for CPUs that have them: each lane is one element's
// own chain of operations, rounded as the scalar ones are.
#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace {

void AddColumnsAvx2(double* vY, std::size_t vRows, double const* vA, std::size_t vLda,
                    double const* vT, std::size_t vN) noexcept
{
    std::size_t vJ = 0;
    for (; vJ + 4 <= vN; vJ += 4) {
        double const* const vA0 = vA + vJ * vLda;
        double const* const vA1 = vA0 + vLda;
        double const* const vA2 = vA1 + vLda;
        double const* const vA3 = vA2 + vLda;
        double const vT0 = vT[vJ];
        double const vT1 = vT[vJ + 1];
        double const vT2 = vT[vJ + 2];
        double const vT3 = vT[vJ + 3];
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            vY[vI] = (((vY[vI] + vT0 * vA0[vI]) + vT1 * vA1[vI]) + vT2 * vA2[vI]) + vT3 * vA3[vI];
        }
    }
    for (; vJ < vN; ++vJ) {
        double const* const vA0 = vA + vJ * vLda;
        double const vT0 = vT[vJ];
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            vY[vI] = vY[vI] + vT0 * vA0[vI];
        }
    }
}

void AddScaledAvx2(double* vColumn, double const* vX, std::size_t vRows, double vTemp) noexcept
{
    for (std::size_t vI = 0; vI < vRows; ++vI) {
        vColumn[vI] = vColumn[vI] + vX[vI] * vTemp;
    }
}

// Sixteen columns' dots onto the sums given: lane c of a vector holds column c's sum, and two
// rows of four
// columns come together from two loads of two rows each (columns c and c + 2 in the halves),
// interleaved.
void DotSums16Avx2(double const* vA, std::size_t vLda, std::size_t vM, double const* vX,
                   double* vSums) noexcept
{
    constexpr std::size_t kQuads = 4;
    __m256d vSum[kQuads];
    for (std::size_t vQ = 0; vQ < kQuads; ++vQ) {
        vSum[vQ] = _mm256_loadu_pd(vSums + 4 * vQ);
    }
    std::size_t vI = 0;
    for (; vI + 2 <= vM; vI += 2) {
        __m256d const vX0 = _mm256_broadcast_sd(vX + vI);
        __m256d const vX1 = _mm256_broadcast_sd(vX + vI + 1);
        for (std::size_t vQ = 0; vQ < kQuads; ++vQ) {
            double const* const vC0 = vA + (4 * vQ) * vLda + vI;
            // Columns 0 and 2 of the quad, then 1 and 3: rows i and i + 1 of each.
            __m256d const vEven = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(vC0)),
                                                       _mm_loadu_pd(vC0 + 2 * vLda), 1);
            __m256d const vOdd = _mm256_insertf128_pd(
                _mm256_castpd128_pd256(_mm_loadu_pd(vC0 + vLda)), _mm_loadu_pd(vC0 + 3 * vLda), 1);
            // Lanes: columns 0, 1, 2, 3 at row i, then at row i + 1.
            __m256d const vRow0 = _mm256_unpacklo_pd(vEven, vOdd);
            __m256d const vRow1 = _mm256_unpackhi_pd(vEven, vOdd);
            vSum[vQ] = _mm256_add_pd(vSum[vQ], _mm256_mul_pd(vRow0, vX0));
            vSum[vQ] = _mm256_add_pd(vSum[vQ], _mm256_mul_pd(vRow1, vX1));
        }
    }
    for (; vI < vM; ++vI) {
        __m256d const vXi = _mm256_broadcast_sd(vX + vI);
        for (std::size_t vQ = 0; vQ < kQuads; ++vQ) {
            double const* const vC0 = vA + (4 * vQ) * vLda + vI;
            __m256d const vRow = _mm256_set_pd(vC0[3 * vLda], vC0[2 * vLda], vC0[vLda], vC0[0]);
            vSum[vQ] = _mm256_add_pd(vSum[vQ], _mm256_mul_pd(vRow, vXi));
        }
    }
    for (std::size_t vQ = 0; vQ < kQuads; ++vQ) {
        _mm256_storeu_pd(vSums + 4 * vQ, vSum[vQ]);
    }
}

}  // namespace
RMAT_TARGET_END
#endif

namespace {

// vSums[c] plus a(i, j + c) * x(i) in ascending i, for the vCount columns from vA's column 0
// (x contiguous, vM rows): sixteen, four or one at a time.
void AddDots(double const* vA, std::size_t vLda, std::size_t vM, double const* vX,
             std::size_t vCount, double* vSums, bool vWide) noexcept
{
    constexpr std::size_t kSide = 16;
    std::size_t vC = 0;
    while (vC < vCount) {
        double const* const vColumns = vA + vC * vLda;
        std::size_t vSide = 1;
        if (vCount - vC >= kSide) {
            vSide = kSide;
#if defined(RMAT_KERNELS_AVX2)
            if (vWide) {
                DotSums16Avx2(vColumns, vLda, vM, vX, vSums + vC);
            } else {
                DotSums<kSide>(vColumns, vLda, vM, vX, vSums + vC);
            }
#else
            (void)vWide;
            DotSums<kSide>(vColumns, vLda, vM, vX, vSums + vC);
#endif
        } else if (vCount - vC >= 4) {
            vSide = 4;
            DotSums<4>(vColumns, vLda, vM, vX, vSums + vC);
        } else {
            DotSums<1>(vColumns, vLda, vM, vX, vSums + vC);
        }
        vC += vSide;
    }
}

// Dots of columns with x (contiguous), then y(j) + alpha * dot after the beta pass.
void DotColumns(Steps<double> vY, std::size_t vBegin, std::size_t vEnd, double const* vA,
                std::size_t vLda, std::size_t vM, double const* vX, double vAlpha, double vBeta,
                bool vWide) noexcept
{
    constexpr std::size_t kSide = 16;
    double vSums[kSide];
    for (std::size_t vJ = vBegin; vJ < vEnd; vJ += kSide) {
        std::size_t const vCount = std::min(kSide, vEnd - vJ);
        std::fill_n(static_cast<double*>(vSums), vCount, 0.0);
        AddDots(vA + vJ * vLda, vLda, vM, vX, vCount, static_cast<double*>(vSums), vWide);
        for (std::size_t vC = 0; vC < vCount; ++vC) {
            vY[vJ + vC] = AfterBeta(vY[vJ + vC], vBeta) + vAlpha * vSums[vC];
        }
    }
}

// Reference's loops as written, where no scratch space can be had.
void GemvLoops(bool vNoTrans, std::size_t vM, std::size_t vN, double vAlpha, Matrix vA,
               Steps<double const> vX, double vBeta, Steps<double> vY) noexcept
{
    BetaPass(vY, vNoTrans ? vM : vN, vBeta);
    if (vAlpha == 0.0) {
        return;
    }
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        if (vNoTrans) {
            double const vTemp = vAlpha * vX[vJ];
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vY[vI] = vY[vI] + vTemp * vA(vI, vJ);
            }
        } else {
            double vTemp = 0.0;
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vTemp = vTemp + vA(vI, vJ) * vX[vI];
            }
            vY[vJ] = vY[vJ] + vAlpha * vTemp;
        }
    }
}

void Gemv(bool vNoTrans, std::size_t vM, std::size_t vN, double vAlpha, Matrix vA,
          Steps<double const> vX, double vBeta, Steps<double> vY) noexcept
{
    if (vAlpha == 0.0) {
        BetaPass(vY, vNoTrans ? vM : vN, vBeta);
        return;
    }
    std::size_t const vLda = vA.mLd;
    bool const vWide = WideLanes();
    if (vNoTrans) {
        // The factors alpha * x(j), each rounded once as reference rounds TEMP, and y
        // gathered into a contiguous copy where its increment is not 1.
        bool const vGather = vY.mInc != 1;
        double* const vSpace = ThreadScratch().Get(Lines(vN) + (vGather ? vM : 0));
        if (vSpace == nullptr) {
            GemvLoops(vNoTrans, vM, vN, vAlpha, vA, vX, vBeta, vY);
            return;
        }
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            vSpace[vJ] = vAlpha * vX[vJ];
        }
        double* const vYs = vGather ? vSpace + Lines(vN) : vY.mFirst;
        double const* const vT = vSpace;
        double const vBetaValue = vBeta;
        Steps<double> const vYSteps = vY;
        // Pieces of whole cache lines of y, so that no two threads write one line: unit u is
        // the line holding rows from u * 8 - vLead.
        constexpr std::size_t kRows = 8;
        // y's address as a number: where its cache lines start.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        std::size_t const vLead = (reinterpret_cast<std::uintptr_t>(vYs) / sizeof(double)) % kRows;
        auto vRow = [=](std::size_t vUnit) {
            return std::min(vM, vUnit * kRows > vLead ? vUnit * kRows - vLead : 0);
        };
        Split(vM * vN, (vM + vLead + kRows - 1) / kRows, kRowPieces,
              [=](std::size_t vBegin, std::size_t vEnd) {
                  std::size_t const vFirst = vRow(vBegin);
                  std::size_t const vLast = vRow(vEnd);
                  for (std::size_t vI = vFirst; vI < vLast; ++vI) {
                      vYs[vI] = AfterBeta(vGather ? vYSteps[vI] : vYs[vI], vBetaValue);
                  }
#if defined(RMAT_KERNELS_AVX2)
                  if (vWide) {
                      AddColumnsAvx2(vYs + vFirst, vLast - vFirst, vA.mData + vFirst, vLda, vT, vN);
                  } else {
                      AddColumns(vYs + vFirst, vLast - vFirst, vA.mData + vFirst, vLda, vT, vN);
                  }
#else
            AddColumns(vYs + vFirst, vLast - vFirst, vA.mData + vFirst, vLda, vT, vN);
#endif
                  if (vGather) {
                      for (std::size_t vI = vFirst; vI < vLast; ++vI) {
                          vYSteps[vI] = vYs[vI];
                      }
                  }
              });
        return;
    }
    double const* vXs = vX.mFirst;
    if (vX.mInc != 1) {
        double* const vCopy = ThreadScratch().Get(vM);
        if (vCopy == nullptr) {
            GemvLoops(vNoTrans, vM, vN, vAlpha, vA, vX, vBeta, vY);
            return;
        }
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vCopy[vI] = vX[vI];
        }
        vXs = vCopy;
    }
    Split(vM * vN, vN, kColumnPieces, [=](std::size_t vBegin, std::size_t vEnd) {
        DotColumns(vY, vBegin, vEnd, vA.mData, vLda, vM, vXs, vAlpha, vBeta, vWide);
    });
}

void Dgemv(char vTrans, int vM, int vN, double vAlpha, double const* vA, int vLda, double const* vX,
           int vIncX, double vBeta, double* vY, int vIncY, Caller vCaller,
           void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadTrans(vTrans)) {
        vInfo = 1;
    } else if (vM < 0) {
        vInfo = 2;
    } else if (vN < 0) {
        vInfo = 3;
    } else if (vLda < AtLeastOne(vM)) {
        vInfo = 6;
    } else if (vIncX == 0) {
        vInfo = 8;
    } else if (vIncY == 0) {
        vInfo = 11;
    }
    if (vInfo != 0) {
        ReportXerbla("DGEMV ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vM == 0 || vN == 0 || (vAlpha == 0.0 && vBeta == 1.0)) {
        return;
    }
    bool const vNoTrans = Same(vTrans, 'N');
    int const vLenX = vNoTrans ? vN : vM;
    int const vLenY = vNoTrans ? vM : vN;
    Gemv(vNoTrans, Size(vM), Size(vN), vAlpha, Matrix{vA, Size(vLda)}, Walk(vX, vLenX, vIncX),
         vBeta, Walk(vY, vLenY, vIncY));
}

// ---- dgbmv -----------------------------------------------------------------------------------

void Dgbmv(char vTrans, int vM, int vN, int vKl, int vKu, double vAlpha, double const* vA, int vLda,
           double const* vX, int vIncX, double vBeta, double* vY, int vIncY, Caller vCaller,
           void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadTrans(vTrans)) {
        vInfo = 1;
    } else if (vM < 0) {
        vInfo = 2;
    } else if (vN < 0) {
        vInfo = 3;
    } else if (vKl < 0) {
        vInfo = 4;
    } else if (vKu < 0) {
        vInfo = 5;
    } else if (vLda < vKl + vKu + 1) {
        vInfo = 8;
    } else if (vIncX == 0) {
        vInfo = 10;
    } else if (vIncY == 0) {
        vInfo = 13;
    }
    if (vInfo != 0) {
        ReportXerbla("DGBMV ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vM == 0 || vN == 0 || (vAlpha == 0.0 && vBeta == 1.0)) {
        return;
    }
    bool const vNoTrans = Same(vTrans, 'N');
    Steps<double const> const vXs = Walk(vX, vNoTrans ? vN : vM, vIncX);
    Steps<double> const vYs = Walk(vY, vNoTrans ? vM : vN, vIncY);
    BetaPass(vYs, Size(vNoTrans ? vM : vN), vBeta);
    if (vAlpha == 0.0) {
        return;
    }
    Matrix const vBand{vA, Size(vLda)};
    std::size_t const vRows = Size(vM);
    std::size_t const vKlS = Size(vKl);
    std::size_t const vKuS = Size(vKu);
    for (std::size_t vJ = 0; vJ < Size(vN); ++vJ) {
        // Rows max(0, j - ku) to min(m - 1, j + kl); A(i, j) is stored at row ku + i - j.
        std::size_t const vFirst = vJ > vKuS ? vJ - vKuS : 0;
        std::size_t const vEnd = std::min(vRows, vJ + vKlS + 1);
        if (vNoTrans) {
            double const vTemp = vAlpha * vXs[vJ];
            for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                vYs[vI] = vYs[vI] + vTemp * vBand(vKuS + vI - vJ, vJ);
            }
        } else {
            double vTemp = 0.0;
            for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                vTemp = vTemp + vBand(vKuS + vI - vJ, vJ) * vXs[vI];
            }
            vYs[vJ] = vYs[vJ] + vAlpha * vTemp;
        }
    }
}

// ---- dsymv, dsbmv, dspmv ---------------------------------------------------------------------

// How A's stored triangle is kept: a full matrix, a band of rows, or packed columns.
enum class Storage { Full, Band, Packed };

// The triangle of a symmetric or triangular A that reference reads: A(i, j) for i and j in it.
struct Triangle {
    Storage mStorage;
    double const* mData;
    std::size_t mLd;  // Full and Band
    std::size_t mK;   // Band
    std::size_t mN;   // Packed
    bool mUpper;

    // Offset of column j's first stored element in packed storage.
    std::size_t PackedStart(std::size_t vJ) const noexcept
    {
        return mUpper ? vJ * (vJ + 1) / 2 : vJ * mN - vJ * (vJ - 1) / 2;
    }

    double operator()(std::size_t vI, std::size_t vJ) const noexcept
    {
        switch (mStorage) {
        case Storage::Full: return mData[vI + vJ * mLd];
        case Storage::Band: return mData[(mUpper ? mK + vI - vJ : vI - vJ) + vJ * mLd];
        default: return mData[PackedStart(vJ) + (mUpper ? vI : vI - vJ)];
        }
    }

    // The stored rows of column j other than the diagonal: [first, end).
    std::size_t First(std::size_t vJ) const noexcept
    {
        if (mUpper) {
            return mStorage == Storage::Band && vJ > mK ? vJ - mK : 0;
        }
        return vJ + 1;
    }
    std::size_t End(std::size_t vJ, std::size_t vN) const noexcept
    {
        if (mUpper) {
            return vJ;
        }
        return mStorage == Storage::Band ? std::min(vN, vJ + mK + 1) : vN;
    }
};

// dsymv's, dsbmv's and dspmv's common arithmetic, after the checks and the quick return.
void SymmetricTimes(Triangle const& vA, std::size_t vN, double vAlpha, Steps<double const> vX,
                    double vBeta, Steps<double> vY) noexcept
{
    BetaPass(vY, vN, vBeta);
    if (vAlpha == 0.0) {
        return;
    }
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double const vTemp1 = vAlpha * vX[vJ];
        double vTemp2 = 0.0;
        if (!vA.mUpper) {
            vY[vJ] = vY[vJ] + vTemp1 * vA(vJ, vJ);
        }
        std::size_t const vEnd = vA.End(vJ, vN);
        for (std::size_t vI = vA.First(vJ); vI < vEnd; ++vI) {
            double const vAij = vA(vI, vJ);
            vY[vI] = vY[vI] + vTemp1 * vAij;
            vTemp2 = vTemp2 + vAij * vX[vI];
        }
        if (vA.mUpper) {
            vY[vJ] = vY[vJ] + vTemp1 * vA(vJ, vJ) + vAlpha * vTemp2;
        } else {
            vY[vJ] = vY[vJ] + vAlpha * vTemp2;
        }
    }
}

// dsymv over a full triangle, in two passes that share out among threads, where scratch can
// be had; false (nothing done) where it cannot. Reference's loop over column j adds
// t1(j) * A(i, j), t1(j) = alpha * x(j), to each y(i) of the column and sums t2(j), the dot of
// the column with x, on the way; y(j) then gets t1(j) * A(j, j) and alpha * t2(j). The dots
// depend on A and x alone, so they are summed first, sixteen columns at a time in reference's
// order of rows; then each piece of y's rows gets its terms in reference's order of columns,
// its own finishes among them. Reference's single loop keeps one serial chain a column and
// ran on one thread: 20 times OpenBLAS's time in LAPACK's tridiagonal reduction (dsyevd).
bool SymmetricFull(bool vUpper, std::size_t vN, double vAlpha, Matrix vA, Steps<double const> vX,
                   double vBeta, Steps<double> vY) noexcept
{
    bool const vGatherX = vX.mInc != 1;
    bool const vGatherY = vY.mInc != 1;
    std::size_t const vLine = Lines(vN);
    double* const vSpace =
        ThreadScratch().Get(2 * vLine + (vGatherX ? vLine : 0) + (vGatherY ? vLine : 0));
    if (vSpace == nullptr) {
        return false;
    }
    BetaPass(vY, vN, vBeta);
    if (vAlpha == 0.0) {
        return true;
    }
    double* const vT1 = vSpace;
    double* const vT2 = vSpace + vLine;
    double* const vXCopy = vSpace + 2 * vLine;
    double const* const vXs = vGatherX ? vXCopy : vX.mFirst;
    double* const vYs = vGatherY ? vSpace + (vGatherX ? 3 : 2) * vLine : vY.mFirst;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double const vXj = vX[vJ];
        if (vGatherX) {
            vXCopy[vJ] = vXj;
        }
        vT1[vJ] = vAlpha * vXj;
        if (vGatherY) {
            vYs[vJ] = vY[vJ];
        }
    }
    double const* const vData = vA.mData;
    std::size_t const vLda = vA.mLd;
    bool const vWide = WideLanes();
    // The dots, in blocks of sixteen columns: upper, rows above the block's first column (one
    // rectangle for the block), then each column's rows within the block; lower, the rows
    // within the block, then those below it.
    constexpr std::size_t kSide = 16;
    // Each pass counts as four of dgemv's elements per element of the triangle, so that it
    // shares out at a quarter of dgemv's size: LAPACK passes the trailing matrix, which sits
    // in the caches the cores share. On Zen 3 with 15 threads this took dsyevd at n = 1000
    // from 150 to 134 ms.
    constexpr std::size_t kShareWeight = 4;
    std::size_t const vElements = kShareWeight * (vN * vN / 2);
    Split(vElements, (vN + kSide - 1) / kSide, kColumnPieces,
          [=](std::size_t vBegin, std::size_t vEnd) {
              for (std::size_t vBlock = vBegin; vBlock < vEnd; ++vBlock) {
                  std::size_t const vJ0 = vBlock * kSide;
                  std::size_t const vJ1 = std::min(vN, vJ0 + kSide);
                  double vSums[kSide] = {};
                  if (vUpper) {
                      AddDots(vData + vJ0 * vLda, vLda, vJ0, vXs, vJ1 - vJ0,
                              static_cast<double*>(vSums), vWide);
                  }
                  for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
                      double const* const vColumn = vData + vJ * vLda;
                      std::size_t const vFrom = vUpper ? vJ0 : vJ + 1;
                      std::size_t const vTo = vUpper ? vJ : vJ1;
                      double vSum = vSums[vJ - vJ0];
                      for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                          vSum = vSum + vColumn[vK] * vXs[vK];
                      }
                      vSums[vJ - vJ0] = vSum;
                  }
                  if (!vUpper) {
                      AddDots(vData + vJ1 + vJ0 * vLda, vLda, vN - vJ1, vXs + vJ1, vJ1 - vJ0,
                              static_cast<double*>(vSums), vWide);
                  }
                  std::copy_n(static_cast<double const*>(vSums), vJ1 - vJ0, vT2 + vJ0);
              }
          });
    // y, in pieces of whole cache lines (as dgemv's), each cut into blocks of rows: upper, a
    // block's own triangle (each row finished, then the terms of the columns after it within
    // the block) and then the columns after the block; lower, the columns before the block and
    // then its triangle (each row's terms from the columns before it, then its finish).
    constexpr std::size_t kRows = 8;
    constexpr std::size_t kBlock = 128;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    std::size_t const vLead = (reinterpret_cast<std::uintptr_t>(vYs) / sizeof(double)) % kRows;
    auto vRow = [=](std::size_t vUnit) {
        return std::min(vN, vUnit * kRows > vLead ? vUnit * kRows - vLead : 0);
    };
    Split(vElements, (vN + vLead + kRows - 1) / kRows, kRowPieces,
          [=](std::size_t vBegin, std::size_t vEnd) {
              std::size_t const vLast = vRow(vEnd);
              for (std::size_t vI0 = vRow(vBegin); vI0 < vLast; vI0 += kBlock) {
                  std::size_t const vI1 = std::min(vLast, vI0 + kBlock);
                  double* const vBlock = vYs + vI0;
                  auto vColumns = [&](std::size_t vJ0, std::size_t vJ1) {
#if defined(RMAT_KERNELS_AVX2)
                      if (vWide) {
                          AddColumnsAvx2(vBlock, vI1 - vI0, vData + vI0 + vJ0 * vLda, vLda,
                                         vT1 + vJ0, vJ1 - vJ0);
                          return;
                      }
#endif
                      AddColumns(vBlock, vI1 - vI0, vData + vI0 + vJ0 * vLda, vLda, vT1 + vJ0,
                                 vJ1 - vJ0);
                  };
                  if (!vUpper) {
                      vColumns(0, vI0);
                  }
                  for (std::size_t vJ = vI0; vJ < vI1; ++vJ) {
                      double const* const vColumn = vData + vJ * vLda;
                      double const vTemp1 = vT1[vJ];
                      if (vUpper) {
                          for (std::size_t vI = vI0; vI < vJ; ++vI) {
                              vYs[vI] = vYs[vI] + vTemp1 * vColumn[vI];
                          }
                          vYs[vJ] = vYs[vJ] + vTemp1 * vColumn[vJ] + vAlpha * vT2[vJ];
                      } else {
                          vYs[vJ] = vYs[vJ] + vTemp1 * vColumn[vJ];
                          vYs[vJ] = vYs[vJ] + vAlpha * vT2[vJ];
                          for (std::size_t vI = vJ + 1; vI < vI1; ++vI) {
                              vYs[vI] = vYs[vI] + vTemp1 * vColumn[vI];
                          }
                      }
                  }
                  if (vUpper) {
                      vColumns(vI1, vN);
                  }
              }
          });
    if (vGatherY) {
        for (std::size_t vI = 0; vI < vN; ++vI) {
            vY[vI] = vYs[vI];
        }
    }
    return true;
}

void Dsymv(char vUplo, int vN, double vAlpha, double const* vA, int vLda, double const* vX,
           int vIncX, double vBeta, double* vY, int vIncY, Caller vCaller,
           void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vLda < AtLeastOne(vN)) {
        vInfo = 5;
    } else if (vIncX == 0) {
        vInfo = 7;
    } else if (vIncY == 0) {
        vInfo = 10;
    }
    if (vInfo != 0) {
        ReportXerbla("DSYMV ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || (vAlpha == 0.0 && vBeta == 1.0)) {
        return;
    }
    bool const vUpper = Same(vUplo, 'U');
    if (SymmetricFull(vUpper, Size(vN), vAlpha, Matrix{vA, Size(vLda)}, Walk(vX, vN, vIncX), vBeta,
                      Walk(vY, vN, vIncY))) {
        return;
    }
    Triangle const vSym{Storage::Full, vA, Size(vLda), 0, Size(vN), vUpper};
    SymmetricTimes(vSym, Size(vN), vAlpha, Walk(vX, vN, vIncX), vBeta, Walk(vY, vN, vIncY));
}

void Dsbmv(char vUplo, int vN, int vK, double vAlpha, double const* vA, int vLda, double const* vX,
           int vIncX, double vBeta, double* vY, int vIncY, Caller vCaller,
           void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vK < 0) {
        vInfo = 3;
    } else if (vLda < vK + 1) {
        vInfo = 6;
    } else if (vIncX == 0) {
        vInfo = 8;
    } else if (vIncY == 0) {
        vInfo = 11;
    }
    if (vInfo != 0) {
        ReportXerbla("DSBMV ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || (vAlpha == 0.0 && vBeta == 1.0)) {
        return;
    }
    Triangle const vSym{Storage::Band, vA, Size(vLda), Size(vK), Size(vN), Same(vUplo, 'U')};
    SymmetricTimes(vSym, Size(vN), vAlpha, Walk(vX, vN, vIncX), vBeta, Walk(vY, vN, vIncY));
}

void Dspmv(char vUplo, int vN, double vAlpha, double const* vAp, double const* vX, int vIncX,
           double vBeta, double* vY, int vIncY, Caller vCaller, void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vIncX == 0) {
        vInfo = 6;
    } else if (vIncY == 0) {
        vInfo = 9;
    }
    if (vInfo != 0) {
        ReportXerbla("DSPMV ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || (vAlpha == 0.0 && vBeta == 1.0)) {
        return;
    }
    Triangle const vSym{Storage::Packed, vAp, 0, 0, Size(vN), Same(vUplo, 'U')};
    SymmetricTimes(vSym, Size(vN), vAlpha, Walk(vX, vN, vIncX), vBeta, Walk(vY, vN, vIncY));
}

// ---- dtrmv, dtbmv, dtpmv, dtrsv, dtbsv, dtpsv ------------------------------------------------

// The six triangular forms' common arithmetic: x = op(A) x, or x = op(A)^-1 x, in reference's
// order (columns outward from the corner that needs no other element, x(j) skipped where it is
// zero in the column forms, the rows of a dot in the order reference walks them).
void Triangular(Triangle const& vA, bool vNoTrans, bool vNonUnit, bool vSolve, std::size_t vN,
                Steps<double> vX) noexcept
{
    bool const vUpper = vA.mUpper;
    // Columns ascending for a product with an upper A or a solve with a lower one (and the
    // transposes the other way round).
    bool const vAscending = vNoTrans == (vUpper != vSolve);
    for (std::size_t vStep = 0; vStep < vN; ++vStep) {
        std::size_t const vJ = vAscending ? vStep : vN - 1 - vStep;
        std::size_t const vFirst = vA.First(vJ);
        std::size_t const vEnd = vA.End(vJ, vN);
        if (vNoTrans) {
            if (vX[vJ] == 0.0) {
                continue;
            }
            if (vSolve) {
                if (vNonUnit) {
                    vX[vJ] = vX[vJ] / vA(vJ, vJ);
                }
                double const vTemp = vX[vJ];
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vX[vI] = vX[vI] - vTemp * vA(vI, vJ);
                }
            } else {
                double const vTemp = vX[vJ];
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vX[vI] = vX[vI] + vTemp * vA(vI, vJ);
                }
                if (vNonUnit) {
                    vX[vJ] = vX[vJ] * vA(vJ, vJ);
                }
            }
            continue;
        }
        double vTemp = vX[vJ];
        // The dot's rows: away from the diagonal in a product, towards it in a solve.
        bool const vRowsAscending = vSolve == vUpper;
        if (vSolve) {
            if (vRowsAscending) {
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vTemp = vTemp - vA(vI, vJ) * vX[vI];
                }
            } else {
                for (std::size_t vI = vEnd; vI > vFirst; --vI) {
                    vTemp = vTemp - vA(vI - 1, vJ) * vX[vI - 1];
                }
            }
            if (vNonUnit) {
                vTemp = vTemp / vA(vJ, vJ);
            }
        } else {
            if (vNonUnit) {
                vTemp = vTemp * vA(vJ, vJ);
            }
            if (vRowsAscending) {
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vTemp = vTemp + vA(vI, vJ) * vX[vI];
                }
            } else {
                for (std::size_t vI = vEnd; vI > vFirst; --vI) {
                    vTemp = vTemp + vA(vI - 1, vJ) * vX[vI - 1];
                }
            }
        }
        vX[vJ] = vTemp;
    }
}

// The checks the six share, in reference's order, up to the ones on n; 0 when they pass.
int TriangleInfo(char vUplo, char vTrans, char vDiag, int vN) noexcept
{
    if (BadUplo(vUplo)) {
        return 1;
    }
    if (BadTrans(vTrans)) {
        return 2;
    }
    if (BadDiag(vDiag)) {
        return 3;
    }
    return vN < 0 ? 4 : 0;
}

struct TriangleCall {
    char mName[7];
    Storage mStorage;
    bool mSolve;
};

// A triangular routine with its remaining checks (k, lda and incx, numbered as its own
// arguments are), then its arithmetic.
void TriangleRoutine(TriangleCall const& vRoutine, char vUplo, char vTrans, char vDiag, int vN,
                     int vK, double const* vA, int vLda, double* vX, int vIncX, Caller vCaller,
                     void const* vCallSite) noexcept
{
    int vInfo = TriangleInfo(vUplo, vTrans, vDiag, vN);
    if (vInfo == 0) {
        switch (vRoutine.mStorage) {
        case Storage::Full: vInfo = vLda < AtLeastOne(vN) ? 6 : vIncX == 0 ? 8 : 0; break;
        case Storage::Band: vInfo = vK < 0 ? 5 : vLda < vK + 1 ? 7 : vIncX == 0 ? 9 : 0; break;
        case Storage::Packed: vInfo = vIncX == 0 ? 7 : 0; break;
        }
    }
    if (vInfo != 0) {
        ReportXerbla(vRoutine.mName, vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0) {
        return;
    }
    Triangle const vTriangle{vRoutine.mStorage, vA,       Size(vLda),
                             Size(vK),          Size(vN), Same(vUplo, 'U')};
    Triangular(vTriangle, Same(vTrans, 'N'), Same(vDiag, 'N'), vRoutine.mSolve, Size(vN),
               Walk(vX, vN, vIncX));
}

constexpr TriangleCall kTrmv = {"DTRMV ", Storage::Full, false};
constexpr TriangleCall kTbmv = {"DTBMV ", Storage::Band, false};
constexpr TriangleCall kTpmv = {"DTPMV ", Storage::Packed, false};
constexpr TriangleCall kTrsv = {"DTRSV ", Storage::Full, true};
constexpr TriangleCall kTbsv = {"DTBSV ", Storage::Band, true};
constexpr TriangleCall kTpsv = {"DTPSV ", Storage::Packed, true};

// ---- dger ------------------------------------------------------------------------------------

void Dger(int vM, int vN, double vAlpha, double const* vX, int vIncX, double const* vY, int vIncY,
          double* vA, int vLda, Caller vCaller, void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (vM < 0) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vIncX == 0) {
        vInfo = 5;
    } else if (vIncY == 0) {
        vInfo = 7;
    } else if (vLda < AtLeastOne(vM)) {
        vInfo = 9;
    }
    if (vInfo != 0) {
        ReportXerbla("DGER  ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vM == 0 || vN == 0 || vAlpha == 0.0) {
        return;
    }
    std::size_t const vRows = Size(vM);
    std::size_t const vLd = Size(vLda);
    Steps<double const> const vXs = Walk(vX, vM, vIncX);
    Steps<double const> const vYs = Walk(vY, vN, vIncY);
    double const* vXc = vX;
    if (vIncX != 1) {
        double* const vCopy = ThreadScratch().Get(vRows);
        if (vCopy != nullptr) {
            for (std::size_t vI = 0; vI < vRows; ++vI) {
                vCopy[vI] = vXs[vI];
            }
            vXc = vCopy;
        } else {
            vXc = nullptr;
        }
    }
    [[maybe_unused]] bool const vWide = WideLanes();  // read only where AVX2 is built
    Split(vRows * Size(vN), Size(vN), kColumnPieces, [=](std::size_t vBegin, std::size_t vEnd) {
        for (std::size_t vJ = vBegin; vJ < vEnd; ++vJ) {
            // Reference skips a column whose y(j) is zero (a NaN is not).
            if (vYs[vJ] == 0.0) {
                continue;
            }
            double const vTemp = vAlpha * vYs[vJ];
            double* const vColumn = vA + vJ * vLd;
            if (vXc != nullptr) {
#if defined(RMAT_KERNELS_AVX2)
                if (vWide) {
                    AddScaledAvx2(vColumn, vXc, vRows, vTemp);
                    continue;
                }
#endif
                AddScaled(vColumn, vXc, vRows, vTemp);
            } else {
                for (std::size_t vI = 0; vI < vRows; ++vI) {
                    vColumn[vI] = vColumn[vI] + vXs[vI] * vTemp;
                }
            }
        }
    });
}

// ---- dsyr, dspr, dsyr2, dspr2 ----------------------------------------------------------------

// A(i, j) of the stored triangle, writable; lower packed columns start after the longer ones.
// cppcheck-suppress constParameter
double& Element(double* vA, Storage vStorage, std::size_t vLd, std::size_t vN, bool vUpper,
                std::size_t vI, std::size_t vJ) noexcept
{
    if (vStorage == Storage::Full) {
        return vA[vI + vJ * vLd];
    }
    if (vUpper) {
        return vA[vJ * (vJ + 1) / 2 + vI];
    }
    return vA[vJ * vN - vJ * (vJ - 1) / 2 + (vI - vJ)];
}

// dsyr and dspr (vY null) and dsyr2 and dspr2: columns whose factors are all zero skipped,
// as reference skips them.
void SymmetricUpdate(Storage vStorage, bool vUpper, std::size_t vN, double vAlpha,
                     Steps<double const> vX, Steps<double const> const* vY, double* vA,
                     std::size_t vLd) noexcept
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        std::size_t const vFirst = vUpper ? 0 : vJ;
        std::size_t const vEnd = vUpper ? vJ + 1 : vN;
        if (vY == nullptr) {
            if (vX[vJ] == 0.0) {
                continue;
            }
            double const vTemp = vAlpha * vX[vJ];
            for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                double& vAij = Element(vA, vStorage, vLd, vN, vUpper, vI, vJ);
                vAij = vAij + vX[vI] * vTemp;
            }
            continue;
        }
        Steps<double const> const vYs = *vY;
        if (vX[vJ] == 0.0 && vYs[vJ] == 0.0) {
            continue;
        }
        double const vTemp1 = vAlpha * vYs[vJ];
        double const vTemp2 = vAlpha * vX[vJ];
        for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
            double& vAij = Element(vA, vStorage, vLd, vN, vUpper, vI, vJ);
            vAij = vAij + vX[vI] * vTemp1 + vYs[vI] * vTemp2;
        }
    }
}

void Dsyr(char vUplo, int vN, double vAlpha, double const* vX, int vIncX, double* vA, int vLda,
          Caller vCaller, void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vIncX == 0) {
        vInfo = 5;
    } else if (vLda < AtLeastOne(vN)) {
        vInfo = 7;
    }
    if (vInfo != 0) {
        ReportXerbla("DSYR  ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || vAlpha == 0.0) {
        return;
    }
    SymmetricUpdate(Storage::Full, Same(vUplo, 'U'), Size(vN), vAlpha, Walk(vX, vN, vIncX), nullptr,
                    vA, Size(vLda));
}

void Dspr(char vUplo, int vN, double vAlpha, double const* vX, int vIncX, double* vAp,
          Caller vCaller, void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vIncX == 0) {
        vInfo = 5;
    }
    if (vInfo != 0) {
        ReportXerbla("DSPR  ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || vAlpha == 0.0) {
        return;
    }
    SymmetricUpdate(Storage::Packed, Same(vUplo, 'U'), Size(vN), vAlpha, Walk(vX, vN, vIncX),
                    nullptr, vAp, 0);
}

void Dsyr2(char vUplo, int vN, double vAlpha, double const* vX, int vIncX, double const* vY,
           int vIncY, double* vA, int vLda, Caller vCaller, void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vIncX == 0) {
        vInfo = 5;
    } else if (vIncY == 0) {
        vInfo = 7;
    } else if (vLda < AtLeastOne(vN)) {
        vInfo = 9;
    }
    if (vInfo != 0) {
        ReportXerbla("DSYR2 ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || vAlpha == 0.0) {
        return;
    }
    Steps<double const> const vYs = Walk(vY, vN, vIncY);
    SymmetricUpdate(Storage::Full, Same(vUplo, 'U'), Size(vN), vAlpha, Walk(vX, vN, vIncX), &vYs,
                    vA, Size(vLda));
}

void Dspr2(char vUplo, int vN, double vAlpha, double const* vX, int vIncX, double const* vY,
           int vIncY, double* vAp, Caller vCaller, void const* vCallSite) noexcept
{
    int vInfo = 0;
    if (BadUplo(vUplo)) {
        vInfo = 1;
    } else if (vN < 0) {
        vInfo = 2;
    } else if (vIncX == 0) {
        vInfo = 5;
    } else if (vIncY == 0) {
        vInfo = 7;
    }
    if (vInfo != 0) {
        ReportXerbla("DSPR2 ", vInfo, vCaller, vCallSite);
        return;
    }
    if (vN == 0 || vAlpha == 0.0) {
        return;
    }
    Steps<double const> const vYs = Walk(vY, vN, vIncY);
    SymmetricUpdate(Storage::Packed, Same(vUplo, 'U'), Size(vN), vAlpha, Walk(vX, vN, vIncX), &vYs,
                    vAp, 0);
}

// ---- CBLAS's settings ------------------------------------------------------------------------

// A CBLAS call's layout: how its Fortran routine is entered, or, for none of CBLAS's layouts,
// reported as reference reports it (parameter 1, before any other setting is looked at).
bool Layout(int vLayout, char const* vRoutine, void const* vCallSite, Caller& vCaller) noexcept
{
    if (vLayout == cblas::kColMajor) {
        vCaller = Caller::CblasColumnMajor;
        return true;
    }
    if (vLayout == cblas::kRowMajor) {
        vCaller = Caller::CblasRowMajor;
        return true;
    }
    ReportCblas(1, vRoutine, "Illegal layout setting, %d\n", vLayout, Caller::CblasColumnMajor,
                vCallSite);
    return false;
}

// Uplo as the Fortran routine is to see it: a row-major matrix's upper triangle is the lower
// one of its column-major transpose. 0 after reporting a value outside the enumeration.
char UploFor(int vUplo, Caller vCaller, int vInfo, char const* vRoutine,
             void const* vCallSite) noexcept
{
    bool const vRow = vCaller == Caller::CblasRowMajor;
    if (vUplo == cblas::kUpper) {
        return vRow ? 'L' : 'U';
    }
    if (vUplo == cblas::kLower) {
        return vRow ? 'U' : 'L';
    }
    ReportCblas(vInfo, vRoutine, "Illegal Uplo setting, %d\n", vUplo, vCaller, vCallSite);
    return 0;
}

// Trans as the Fortran routine is to see it: row-major op(A) is column-major A^T's opposite.
char TransFor(int vTrans, Caller vCaller, int vInfo, char const* vRoutine,
              void const* vCallSite) noexcept
{
    bool const vRow = vCaller == Caller::CblasRowMajor;
    if (vTrans == cblas::kNoTrans) {
        return vRow ? 'T' : 'N';
    }
    if (vTrans == cblas::kTrans) {
        return vRow ? 'N' : 'T';
    }
    if (vTrans == cblas::kConjTrans) {
        return vRow ? 'N' : 'C';
    }
    ReportCblas(vInfo, vRoutine, "Illegal TransA setting, %d\n", vTrans, vCaller, vCallSite);
    return 0;
}

struct TriangleSettings {
    Caller mCaller;
    char mUplo;
    char mTrans;
    char mDiag;
};

// The triangular routines' three settings, checked in reference's order. Reference's
// cblas_dtbmv words a bad Diag in row-major as a bad Uplo, with Uplo's value: vUploForDiag.
bool TriangleFor(int vLayout, int vUplo, int vTrans, int vDiag, char const* vRoutine,
                 bool vUploForDiag, void const* vCallSite, TriangleSettings& vSettings) noexcept
{
    if (!Layout(vLayout, vRoutine, vCallSite, vSettings.mCaller)) {
        return false;
    }
    Caller const vCaller = vSettings.mCaller;
    vSettings.mUplo = UploFor(vUplo, vCaller, 2, vRoutine, vCallSite);
    if (vSettings.mUplo == 0) {
        return false;
    }
    vSettings.mTrans = TransFor(vTrans, vCaller, 3, vRoutine, vCallSite);
    if (vSettings.mTrans == 0) {
        return false;
    }
    if (vDiag == cblas::kUnit || vDiag == cblas::kNonUnit) {
        vSettings.mDiag = vDiag == cblas::kUnit ? 'U' : 'N';
        return true;
    }
    if (vUploForDiag && vCaller == Caller::CblasRowMajor) {
        ReportCblas(4, vRoutine, "Illegal Uplo setting, %d\n", vUplo, vCaller, vCallSite);
    } else {
        ReportCblas(4, vRoutine, "Illegal Diag setting, %d\n", vDiag, vCaller, vCallSite);
    }
    return false;
}

// Layout and Uplo of the symmetric routines; 0 when either was reported.
char SymmetricFor(int vLayout, int vUplo, char const* vRoutine, void const* vCallSite,
                  Caller& vCaller) noexcept
{
    if (!Layout(vLayout, vRoutine, vCallSite, vCaller)) {
        return 0;
    }
    return UploFor(vUplo, vCaller, 2, vRoutine, vCallSite);
}

}  // namespace

}  // namespace rmat_blas

// ---- The Fortran entries ---------------------------------------------------------------------
// The character arguments' hidden lengths are not declared (see RMAT_BLAS_EXPORT).

using rmat_blas::Caller;

RMAT_BLAS_EXPORT void dgemv_(char const* vTrans, int const* vM, int const* vN, double const* vAlpha,
                             double const* vA, int const* vLda, double const* vX, int const* vIncX,
                             double const* vBeta, double* vY, int const* vIncY) noexcept
{
    rmat_blas::Dgemv(*vTrans, *vM, *vN, *vAlpha, vA, *vLda, vX, *vIncX, *vBeta, vY, *vIncY,
                     Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dgbmv_(char const* vTrans, int const* vM, int const* vN, int const* vKl,
                             int const* vKu, double const* vAlpha, double const* vA,
                             int const* vLda, double const* vX, int const* vIncX,
                             double const* vBeta, double* vY, int const* vIncY) noexcept
{
    rmat_blas::Dgbmv(*vTrans, *vM, *vN, *vKl, *vKu, *vAlpha, vA, *vLda, vX, *vIncX, *vBeta, vY,
                     *vIncY, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsymv_(char const* vUplo, int const* vN, double const* vAlpha,
                             double const* vA, int const* vLda, double const* vX, int const* vIncX,
                             double const* vBeta, double* vY, int const* vIncY) noexcept
{
    rmat_blas::Dsymv(*vUplo, *vN, *vAlpha, vA, *vLda, vX, *vIncX, *vBeta, vY, *vIncY,
                     Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsbmv_(char const* vUplo, int const* vN, int const* vK, double const* vAlpha,
                             double const* vA, int const* vLda, double const* vX, int const* vIncX,
                             double const* vBeta, double* vY, int const* vIncY) noexcept
{
    rmat_blas::Dsbmv(*vUplo, *vN, *vK, *vAlpha, vA, *vLda, vX, *vIncX, *vBeta, vY, *vIncY,
                     Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dspmv_(char const* vUplo, int const* vN, double const* vAlpha,
                             double const* vAp, double const* vX, int const* vIncX,
                             double const* vBeta, double* vY, int const* vIncY) noexcept
{
    rmat_blas::Dspmv(*vUplo, *vN, *vAlpha, vAp, vX, *vIncX, *vBeta, vY, *vIncY, Caller::Fortran,
                     RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtrmv_(char const* vUplo, char const* vTrans, char const* vDiag,
                             int const* vN, double const* vA, int const* vLda, double* vX,
                             int const* vIncX) noexcept
{
    rmat_blas::TriangleRoutine(rmat_blas::kTrmv, *vUplo, *vTrans, *vDiag, *vN, 0, vA, *vLda, vX,
                               *vIncX, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtbmv_(char const* vUplo, char const* vTrans, char const* vDiag,
                             int const* vN, int const* vK, double const* vA, int const* vLda,
                             double* vX, int const* vIncX) noexcept
{
    rmat_blas::TriangleRoutine(rmat_blas::kTbmv, *vUplo, *vTrans, *vDiag, *vN, *vK, vA, *vLda, vX,
                               *vIncX, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtpmv_(char const* vUplo, char const* vTrans, char const* vDiag,
                             int const* vN, double const* vAp, double* vX,
                             int const* vIncX) noexcept
{
    rmat_blas::TriangleRoutine(rmat_blas::kTpmv, *vUplo, *vTrans, *vDiag, *vN, 0, vAp, 0, vX,
                               *vIncX, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtrsv_(char const* vUplo, char const* vTrans, char const* vDiag,
                             int const* vN, double const* vA, int const* vLda, double* vX,
                             int const* vIncX) noexcept
{
    rmat_blas::TriangleRoutine(rmat_blas::kTrsv, *vUplo, *vTrans, *vDiag, *vN, 0, vA, *vLda, vX,
                               *vIncX, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtbsv_(char const* vUplo, char const* vTrans, char const* vDiag,
                             int const* vN, int const* vK, double const* vA, int const* vLda,
                             double* vX, int const* vIncX) noexcept
{
    rmat_blas::TriangleRoutine(rmat_blas::kTbsv, *vUplo, *vTrans, *vDiag, *vN, *vK, vA, *vLda, vX,
                               *vIncX, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtpsv_(char const* vUplo, char const* vTrans, char const* vDiag,
                             int const* vN, double const* vAp, double* vX,
                             int const* vIncX) noexcept
{
    rmat_blas::TriangleRoutine(rmat_blas::kTpsv, *vUplo, *vTrans, *vDiag, *vN, 0, vAp, 0, vX,
                               *vIncX, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dger_(int const* vM, int const* vN, double const* vAlpha, double const* vX,
                            int const* vIncX, double const* vY, int const* vIncY, double* vA,
                            int const* vLda) noexcept
{
    rmat_blas::Dger(*vM, *vN, *vAlpha, vX, *vIncX, vY, *vIncY, vA, *vLda, Caller::Fortran,
                    RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsyr_(char const* vUplo, int const* vN, double const* vAlpha,
                            double const* vX, int const* vIncX, double* vA,
                            int const* vLda) noexcept
{
    rmat_blas::Dsyr(*vUplo, *vN, *vAlpha, vX, *vIncX, vA, *vLda, Caller::Fortran,
                    RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dspr_(char const* vUplo, int const* vN, double const* vAlpha,
                            double const* vX, int const* vIncX, double* vAp) noexcept
{
    rmat_blas::Dspr(*vUplo, *vN, *vAlpha, vX, *vIncX, vAp, Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsyr2_(char const* vUplo, int const* vN, double const* vAlpha,
                             double const* vX, int const* vIncX, double const* vY, int const* vIncY,
                             double* vA, int const* vLda) noexcept
{
    rmat_blas::Dsyr2(*vUplo, *vN, *vAlpha, vX, *vIncX, vY, *vIncY, vA, *vLda, Caller::Fortran,
                     RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dspr2_(char const* vUplo, int const* vN, double const* vAlpha,
                             double const* vX, int const* vIncX, double const* vY, int const* vIncY,
                             double* vAp) noexcept
{
    rmat_blas::Dspr2(*vUplo, *vN, *vAlpha, vX, *vIncX, vY, *vIncY, vAp, Caller::Fortran,
                     RMAT_BLAS_CALL_SITE());
}

// ---- The CBLAS entries -----------------------------------------------------------------------
// Row-major calls are their column-major transposes, as reference's wrappers make them: gemv
// and gbmv swap m and n (and kl and ku) and the sense of Trans, ger swaps x and y, and the
// symmetric and triangular routines see the other triangle.

RMAT_BLAS_EXPORT void cblas_dgemv(int vLayout, int vTrans, int vM, int vN, double vAlpha,
                                  double const* vA, int vLda, double const* vX, int vIncX,
                                  double vBeta, double* vY, int vIncY) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    char const* const vName = "cblas_dgemv";
    Caller vCaller = Caller::CblasColumnMajor;
    if (!rmat_blas::Layout(vLayout, vName, vSite, vCaller)) {
        return;
    }
    char const vChar = rmat_blas::TransFor(vTrans, vCaller, 2, vName, vSite);
    if (vChar == 0) {
        return;
    }
    bool const vRow = vCaller == Caller::CblasRowMajor;
    rmat_blas::Dgemv(vChar, vRow ? vN : vM, vRow ? vM : vN, vAlpha, vA, vLda, vX, vIncX, vBeta, vY,
                     vIncY, vCaller, vSite);
}

RMAT_BLAS_EXPORT void cblas_dgbmv(int vLayout, int vTrans, int vM, int vN, int vKl, int vKu,
                                  double vAlpha, double const* vA, int vLda, double const* vX,
                                  int vIncX, double vBeta, double* vY, int vIncY) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    char const* const vName = "cblas_dgbmv";
    Caller vCaller = Caller::CblasColumnMajor;
    if (!rmat_blas::Layout(vLayout, vName, vSite, vCaller)) {
        return;
    }
    char const vChar = rmat_blas::TransFor(vTrans, vCaller, 2, vName, vSite);
    if (vChar == 0) {
        return;
    }
    bool const vRow = vCaller == Caller::CblasRowMajor;
    rmat_blas::Dgbmv(vChar, vRow ? vN : vM, vRow ? vM : vN, vRow ? vKu : vKl, vRow ? vKl : vKu,
                     vAlpha, vA, vLda, vX, vIncX, vBeta, vY, vIncY, vCaller, vSite);
}

RMAT_BLAS_EXPORT void cblas_dsymv(int vLayout, int vUplo, int vN, double vAlpha, double const* vA,
                                  int vLda, double const* vX, int vIncX, double vBeta, double* vY,
                                  int vIncY) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dsymv", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dsymv(vChar, vN, vAlpha, vA, vLda, vX, vIncX, vBeta, vY, vIncY, vCaller, vSite);
    }
}

RMAT_BLAS_EXPORT void cblas_dsbmv(int vLayout, int vUplo, int vN, int vK, double vAlpha,
                                  double const* vA, int vLda, double const* vX, int vIncX,
                                  double vBeta, double* vY, int vIncY) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dsbmv", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dsbmv(vChar, vN, vK, vAlpha, vA, vLda, vX, vIncX, vBeta, vY, vIncY, vCaller,
                         vSite);
    }
}

RMAT_BLAS_EXPORT void cblas_dspmv(int vLayout, int vUplo, int vN, double vAlpha, double const* vAp,
                                  double const* vX, int vIncX, double vBeta, double* vY,
                                  int vIncY) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dspmv", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dspmv(vChar, vN, vAlpha, vAp, vX, vIncX, vBeta, vY, vIncY, vCaller, vSite);
    }
}

namespace {

// The CBLAS triangular entries: settings checked, then the Fortran routine as row-major needs.
void CblasTriangle(rmat_blas::TriangleCall const& vRoutine, char const* vName, bool vUploForDiag,
                   int vLayout, int vUplo, int vTrans, int vDiag, int vN, int vK, double const* vA,
                   int vLda, double* vX, int vIncX, void const* vSite) noexcept
{
    rmat_blas::TriangleSettings vSettings{};
    if (rmat_blas::TriangleFor(vLayout, vUplo, vTrans, vDiag, vName, vUploForDiag, vSite,
                               vSettings)) {
        rmat_blas::TriangleRoutine(vRoutine, vSettings.mUplo, vSettings.mTrans, vSettings.mDiag, vN,
                                   vK, vA, vLda, vX, vIncX, vSettings.mCaller, vSite);
    }
}

}  // namespace

RMAT_BLAS_EXPORT void cblas_dtrmv(int vLayout, int vUplo, int vTrans, int vDiag, int vN,
                                  double const* vA, int vLda, double* vX, int vIncX) noexcept
{
    CblasTriangle(rmat_blas::kTrmv, "cblas_dtrmv", false, vLayout, vUplo, vTrans, vDiag, vN, 0, vA,
                  vLda, vX, vIncX, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtbmv(int vLayout, int vUplo, int vTrans, int vDiag, int vN, int vK,
                                  double const* vA, int vLda, double* vX, int vIncX) noexcept
{
    CblasTriangle(rmat_blas::kTbmv, "cblas_dtbmv", true, vLayout, vUplo, vTrans, vDiag, vN, vK, vA,
                  vLda, vX, vIncX, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtpmv(int vLayout, int vUplo, int vTrans, int vDiag, int vN,
                                  double const* vAp, double* vX, int vIncX) noexcept
{
    CblasTriangle(rmat_blas::kTpmv, "cblas_dtpmv", false, vLayout, vUplo, vTrans, vDiag, vN, 0, vAp,
                  0, vX, vIncX, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtrsv(int vLayout, int vUplo, int vTrans, int vDiag, int vN,
                                  double const* vA, int vLda, double* vX, int vIncX) noexcept
{
    CblasTriangle(rmat_blas::kTrsv, "cblas_dtrsv", false, vLayout, vUplo, vTrans, vDiag, vN, 0, vA,
                  vLda, vX, vIncX, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtbsv(int vLayout, int vUplo, int vTrans, int vDiag, int vN, int vK,
                                  double const* vA, int vLda, double* vX, int vIncX) noexcept
{
    CblasTriangle(rmat_blas::kTbsv, "cblas_dtbsv", false, vLayout, vUplo, vTrans, vDiag, vN, vK, vA,
                  vLda, vX, vIncX, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtpsv(int vLayout, int vUplo, int vTrans, int vDiag, int vN,
                                  double const* vAp, double* vX, int vIncX) noexcept
{
    CblasTriangle(rmat_blas::kTpsv, "cblas_dtpsv", false, vLayout, vUplo, vTrans, vDiag, vN, 0, vAp,
                  0, vX, vIncX, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dger(int vLayout, int vM, int vN, double vAlpha, double const* vX,
                                 int vIncX, double const* vY, int vIncY, double* vA,
                                 int vLda) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    if (!rmat_blas::Layout(vLayout, "cblas_dger", vSite, vCaller)) {
        return;
    }
    if (vCaller == Caller::CblasRowMajor) {
        rmat_blas::Dger(vN, vM, vAlpha, vY, vIncY, vX, vIncX, vA, vLda, vCaller, vSite);
    } else {
        rmat_blas::Dger(vM, vN, vAlpha, vX, vIncX, vY, vIncY, vA, vLda, vCaller, vSite);
    }
}

RMAT_BLAS_EXPORT void cblas_dsyr(int vLayout, int vUplo, int vN, double vAlpha, double const* vX,
                                 int vIncX, double* vA, int vLda) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dsyr", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dsyr(vChar, vN, vAlpha, vX, vIncX, vA, vLda, vCaller, vSite);
    }
}

RMAT_BLAS_EXPORT void cblas_dspr(int vLayout, int vUplo, int vN, double vAlpha, double const* vX,
                                 int vIncX, double* vAp) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dspr", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dspr(vChar, vN, vAlpha, vX, vIncX, vAp, vCaller, vSite);
    }
}

RMAT_BLAS_EXPORT void cblas_dsyr2(int vLayout, int vUplo, int vN, double vAlpha, double const* vX,
                                  int vIncX, double const* vY, int vIncY, double* vA,
                                  int vLda) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dsyr2", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dsyr2(vChar, vN, vAlpha, vX, vIncX, vY, vIncY, vA, vLda, vCaller, vSite);
    }
}

RMAT_BLAS_EXPORT void cblas_dspr2(int vLayout, int vUplo, int vN, double vAlpha, double const* vX,
                                  int vIncX, double const* vY, int vIncY, double* vAp) noexcept
{
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    Caller vCaller = Caller::CblasColumnMajor;
    char const vChar = rmat_blas::SymmetricFor(vLayout, vUplo, "cblas_dspr2", vSite, vCaller);
    if (vChar != 0) {
        rmat_blas::Dspr2(vChar, vN, vAlpha, vX, vIncX, vY, vIncY, vAp, vCaller, vSite);
    }
}
