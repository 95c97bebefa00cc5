// dsyrk, dsyr2k and dsymm: reference BLAS's Fortran entries and CBLAS's, with reference's checks
// of their arguments in reference's order, and reference's order of operations for every element
// of C.
#include "kernels/Kernels.h"

#include "RMatLayout.h"
#include "blas/Face.h"

#if defined(RMAT_KERNELS_AVX2)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace rmat_blas {

namespace {

using rmat_detail::Offset;

// One dsyrk or dsyr2k (mTwo) call whose arguments have passed reference's checks: the
// triangle of the n x n C becomes alpha * (op(A) op(B)^T + op(B) op(A)^T) + beta * C, or
// alpha * op(A) op(A)^T + beta * C, op(A) being n x k (A, or the transpose of the k x n A).
struct RankCall {
    bool mTwo;
    bool mUpper;
    bool mTrans;
    std::size_t mN;
    std::size_t mK;
    double mAlpha;
    double const* mA;
    std::size_t mLda;
    double const* mB;
    std::size_t mLdb;
    double mBeta;
    double* mC;
    std::size_t mLdc;
};

// One dsymm call: C (m x n) = alpha * A B + beta * C (mLeft, A m x m) or alpha * B A + beta * C,
// A symmetric and read from its mUpper or lower triangle only.
struct SymmCall {
    bool mLeft;
    bool mUpper;
    std::size_t mM;
    std::size_t mN;
    double mAlpha;
    double const* mA;
    std::size_t mLda;
    double const* mB;
    std::size_t mLdb;
    double mBeta;
    double* mC;
    std::size_t mLdc;
};

// The rows of column j that lie in C's triangle.
std::size_t FirstRow(RankCall const& vCall, std::size_t vJ) noexcept
{
    return vCall.mUpper ? 0 : vJ;
}
std::size_t EndRow(RankCall const& vCall, std::size_t vJ) noexcept
{
    return vCall.mUpper ? vJ + 1 : vCall.mN;
}

// Where alpha = 0 all reference does: the triangle set to +0.0 (beta = 0, C not read) or
// scaled by beta.
void ScaleTriangle(RankCall const& vCall) noexcept
{
    double const vBeta = vCall.mBeta;
    for (std::size_t vJ = 0; vJ < vCall.mN; ++vJ) {
        double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
        for (std::size_t vI = FirstRow(vCall, vJ); vI < EndRow(vCall, vJ); ++vI) {
            vColumn[vI] = vBeta == 0.0 ? 0.0 : vBeta * vColumn[vI];
        }
    }
}

// Reference's loop for one column of C in the N form: beta first, then the terms of every l
// whose row j of A (and of B) is not all zero.
void RankColumnN(RankCall const& vCall, std::size_t vJ) noexcept
{
    double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
    std::size_t const vFirst = FirstRow(vCall, vJ);
    std::size_t const vEnd = EndRow(vCall, vJ);
    double const vBeta = vCall.mBeta;
    double const vAlpha = vCall.mAlpha;
    if (vBeta == 0.0) {
        std::fill(vColumn + vFirst, vColumn + vEnd, 0.0);
    } else if (vBeta != 1.0) {
        for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
            vColumn[vI] = vBeta * vColumn[vI];
        }
    }
    for (std::size_t vL = 0; vL < vCall.mK; ++vL) {
        double const* const vA = vCall.mA + Offset(0, vL, vCall.mLda);
        if (!vCall.mTwo) {
            if (vA[vJ] != 0.0) {
                double const vTemp = vAlpha * vA[vJ];
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vColumn[vI] = vColumn[vI] + vTemp * vA[vI];
                }
            }
            continue;
        }
        double const* const vB = vCall.mB + Offset(0, vL, vCall.mLdb);
        if (vA[vJ] != 0.0 || vB[vJ] != 0.0) {
            double const vTemp1 = vAlpha * vB[vJ];
            double const vTemp2 = vAlpha * vA[vJ];
            for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                vColumn[vI] = vColumn[vI] + vA[vI] * vTemp1 + vB[vI] * vTemp2;
            }
        }
    }
}

// Reference's loop for one column of C in the T form: dot products from +0.0, then alpha and
// beta.
void RankColumnT(RankCall const& vCall, std::size_t vJ) noexcept
{
    double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
    double const vBeta = vCall.mBeta;
    double const vAlpha = vCall.mAlpha;
    double const* const vAj = vCall.mA + Offset(0, vJ, vCall.mLda);
    for (std::size_t vI = FirstRow(vCall, vJ); vI < EndRow(vCall, vJ); ++vI) {
        double const* const vAi = vCall.mA + Offset(0, vI, vCall.mLda);
        if (!vCall.mTwo) {
            double vTemp = 0.0;
            for (std::size_t vL = 0; vL < vCall.mK; ++vL) {
                vTemp = vTemp + vAi[vL] * vAj[vL];
            }
            vColumn[vI] = vBeta == 0.0 ? vAlpha * vTemp : vAlpha * vTemp + vBeta * vColumn[vI];
            continue;
        }
        double const* const vBi = vCall.mB + Offset(0, vI, vCall.mLdb);
        double const* const vBj = vCall.mB + Offset(0, vJ, vCall.mLdb);
        double vTemp1 = 0.0;
        double vTemp2 = 0.0;
        for (std::size_t vL = 0; vL < vCall.mK; ++vL) {
            vTemp1 = vTemp1 + vAi[vL] * vBj[vL];
            vTemp2 = vTemp2 + vBi[vL] * vAj[vL];
        }
        vColumn[vI] = vBeta == 0.0 ? vAlpha * vTemp1 + vAlpha * vTemp2
                                   : vBeta * vColumn[vI] + vAlpha * vTemp1 + vAlpha * vTemp2;
    }
}

void RankReference(RankCall const& vCall) noexcept
{
    for (std::size_t vJ = 0; vJ < vCall.mN; ++vJ) {
        if (vCall.mTrans) {
            RankColumnT(vCall, vJ);
        } else {
            RankColumnN(vCall, vJ);
        }
    }
}

// ---- Fast forms over the kernels ---------------------------------------------------------
//
// Each element's chain of reference is kept whole: operands are laid out (copied, scaled by
// alpha once, transposed, interleaved, reversed) so that the kernels' sums, which add terms in
// ascending k to a start, add exactly reference's terms in reference's order. Triangles and the
// parts of a sum that stop at the diagonal are cut into rectangles for the kernels, and what is
// left near the diagonal goes through small loops that keep the same order.

using rmat_kernels::Start;

// Runs vFn(begin, end) over [0, vCount) in pieces on several threads when vWork (element
// operations) is worth waking them. The pieces never share an element of the result.
template <class Fn>
void InPieces(std::size_t vCount, std::size_t vWork, Fn const& vFn) noexcept
{
    // Waking the helpers costs some microseconds each, and a pass wakes them all: below
    // twice the least grain of a product's task, a pass is quicker on one thread.
    std::size_t const vShareWork = 2 * rmat_kernels::LeastTaskGrain();
    std::size_t const vThreads = rmat_kernels::ThreadLimit();
    std::size_t const vTasks =
        vWork < vShareWork || vThreads < 2 ? 1 : std::min(vCount, 4 * vThreads);
    if (vTasks <= 1) {
        vFn(std::size_t(0), vCount);
        return;
    }
    struct Job {
        Fn const* mFn;
        std::size_t mCount;
        std::size_t mStep;
    };
    Job vJob = {&vFn, vCount, (vCount + vTasks - 1) / vTasks};
    auto vTask = [](void* vContext, std::size_t vIndex) noexcept {
        Job const& vOwn = *static_cast<Job const*>(vContext);
        std::size_t const vBegin = vIndex * vOwn.mStep;
        (*vOwn.mFn)(vBegin, std::min(vOwn.mCount, vBegin + vOwn.mStep));
    };
    rmat_kernels::RunTasks((vCount + vJob.mStep - 1) / vJob.mStep, vThreads, vTask, &vJob);
}

// Runs vFn(i) for i < vCount as tasks of their own on up to ThreadLimit() threads. The kernels
// a task calls share their work with threads that are still free, which never changes a bit.
template <class Fn>
void AsTasks(std::size_t vCount, Fn const& vFn) noexcept
{
    auto vTask = [](void* vContext, std::size_t vIndex) noexcept {
        (*static_cast<Fn const*>(vContext))(vIndex);
    };
    Fn vOwn = vFn;  // the tasks' context is not const
    rmat_kernels::RunTasks(vCount, rmat_kernels::ThreadLimit(), vTask, &vOwn);
}

// How many tasks a job of vWork multiply-adds over vCount independent columns (or rows) is
// cut into: a few per thread, so that uneven ones even out, none narrower than a tile's few
// columns; 1 where the job is too small to share.
std::size_t TaskCount(std::size_t vCount, double vWork) noexcept
{
    std::size_t const vThreads = rmat_kernels::ThreadLimit();
    if (vThreads < 2 || vWork < 4.0 * static_cast<double>(rmat_kernels::TaskGrain())) {
        return 1;
    }
    return std::max<std::size_t>(1, std::min(2 * vThreads, vCount / 8));
}

// T (vRows x vCols) gets the terms L(i, k) * R(k, j) for k in [0, vDepth), after those it has.
void AddRectangle(double const* vL, std::size_t vLdl, double const* vR, std::size_t vLdr,
                  double* vT, std::size_t vLdt, std::size_t vRows, std::size_t vDepth,
                  std::size_t vCols, Start vStart = Start::FromC) noexcept
{
    if (vRows == 0 || vCols == 0 || (vDepth == 0 && vStart == Start::FromC)) {
        return;
    }
    rmat_kernels::ProductStrided(vStart, vL, vLdl, vR, vLdr, vT, vLdt, vRows, vDepth, vCols);
}

// ---- Triangles of a product (dsyrk, dsyr2k) ----

// The triangle of the n x n T (upper: i <= j) becomes its start plus X(i, k) * Y(k, j) for
// k < p in ascending k; the other triangle is neither read nor written.
struct TriangleProduct {
    bool mUpper;
    Start mStart;
    std::size_t mN;
    std::size_t mP;
    double const* mX;
    std::size_t mLdx;
    double const* mY;
    std::size_t mLdy;
    double* mT;
    std::size_t mLdt;
};

// The kernels' triangle: each packed panel serves the whole triangle, and only the tiles the
// diagonal cuts are summed apart.
void RunTriangle(TriangleProduct const& vJob) noexcept
{
    rmat_kernels::ProductTriangle(vJob.mUpper, vJob.mStart, vJob.mX, vJob.mLdx, vJob.mY, vJob.mLdy,
                                  vJob.mT, vJob.mLdt, vJob.mN, vJob.mP);
}

// The sum-into-C form: per l, reference adds A(i, l) * (alpha * A(j, l)) (dsyrk), or
// A(i, l) * (alpha * B(j, l)) and then B(i, l) * (alpha * A(j, l)) (dsyr2k), to C(i, j) scaled
// by beta: a product over l (over the interleaved columns of A and B for dsyr2k) whose right
// factor is the scaled transpose. A column j with a zero A(j, l) (and B(j, l)) has terms that
// reference skips; it is computed again with reference's loop, from the C it had.
void RankSumIntoC(RankCall const& vCall) noexcept
{
    std::size_t const vN = vCall.mN;
    std::size_t const vK = vCall.mK;
    bool const vTwo = vCall.mTwo;
    std::size_t const vP = vTwo ? 2 * vK : vK;
    std::size_t const vSizeX = vTwo ? Lines(vN * vP) : 0;
    std::size_t const vSizeY = Lines(vP * vN);
    std::size_t const vSizeFlags = Lines(vN / sizeof(double) + 1);
    double* const vSpace = ThreadScratch().Get(vSizeX + vSizeY + vSizeFlags);
    if (vSpace == nullptr) {
        RankReference(vCall);
        return;
    }
    // dsyr2k's left factor interleaves the columns of A and B; it is filled group by group
    // with Y below.
    double* const vMixed = vSpace;
    double const* const vX = vTwo ? vMixed : vCall.mA;
    std::size_t const vLdx = vTwo ? vN : vCall.mLda;
    auto const vMixRows = [=](std::size_t vJ0, std::size_t vJ1) {
        for (std::size_t vColumn = 0; vColumn < vP; ++vColumn) {
            std::size_t const vL = vColumn / 2;
            double const* const vFrom = vColumn % 2 == 0 ? vCall.mA + Offset(vJ0, vL, vCall.mLda)
                                                         : vCall.mB + Offset(vJ0, vL, vCall.mLdb);
            std::copy(vFrom, vFrom + (vJ1 - vJ0), vMixed + Offset(vJ0, vColumn, vN));
        }
    };
    double* const vY = vSpace + vSizeX;
    auto* const vSkips = static_cast<unsigned char*>(static_cast<void*>(vSpace + vSizeX + vSizeY));
    double const vAlpha = vCall.mAlpha;
    // Y is laid out (transposed, scaled, searched for zeros) in groups of its columns, A's
    // rows, each group reading whole lines of A. The groups are tasks of their own where the
    // pass is large: an element of it costs some tens of a product's multiply-adds (1 ns
    // against 0.05 on Zen 3), and with few columns and many terms (LAPACK's updates of a
    // diagonal block) it was a third of the call, on one thread while the others waited.
    constexpr std::size_t kGroup = 8;
    auto const vColumnOfY = [=](std::size_t vJ) {
        double* const vColumn = vY + Offset(0, vJ, vP);
        bool vSkip = false;
        if (!vTwo) {
            for (std::size_t vL = 0; vL < vP; ++vL) {
                double const vValue = vColumn[vL];
                vSkip |= vValue == 0.0;
                vColumn[vL] = vAlpha * vValue;
            }
        } else {
            for (std::size_t vL = 0; vL < vP; vL += 2) {
                double const vFromA = vColumn[vL];
                double const vFromB = vColumn[vL + 1];
                vSkip |= vFromA == 0.0 && vFromB == 0.0;
                vColumn[vL] = vAlpha * vFromB;
                vColumn[vL + 1] = vAlpha * vFromA;
            }
        }
        vSkips[vJ] = vSkip ? 1 : 0;
    };
    InPieces((vN + kGroup - 1) / kGroup, 16 * vN * vP, [=](std::size_t vFirst, std::size_t vEnd) {
        std::size_t const vJ0 = vFirst * kGroup;
        std::size_t const vJ1 = std::min(vN, vEnd * kGroup);
        if (vTwo) {
            vMixRows(vJ0, vJ1);
        }
        rmat_kernels::TransposeStrided(vX + vJ0, vLdx, vY + Offset(0, vJ0, vP), vP, vJ1 - vJ0, vP);
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            vColumnOfY(vJ);
        }
    });
    std::size_t vSkipping = 0;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        vSkipping += vSkips[vJ];
    }
    // The columns with skipped terms keep the C they had, for reference's loop after.
    std::unique_ptr<double[]> vKept;
    std::unique_ptr<std::size_t[]> vKeptColumns;
    if (vSkipping != 0) {
        vKept.reset(new (std::nothrow) double[vSkipping * vN]);
        vKeptColumns.reset(new (std::nothrow) std::size_t[vSkipping]);
        if (vKept == nullptr || vKeptColumns == nullptr) {
            RankReference(vCall);
            return;
        }
        std::size_t vAt = 0;
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            if (vSkips[vJ] != 0) {
                double const* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
                std::copy(vColumn + FirstRow(vCall, vJ), vColumn + EndRow(vCall, vJ),
                          vKept.get() + Offset(0, vAt, vN));
                vKeptColumns[vAt++] = vJ;
            }
        }
    }
    Start vStart = Start::FromC;
    if (vCall.mBeta == 0.0) {
        vStart = Start::FromZero;
    } else if (vCall.mBeta != 1.0) {
        double const vBeta = vCall.mBeta;
        RankCall const& vC = vCall;
        EachColumn(vN, vN, [&vC, vBeta](std::size_t vJ) {
            double* const vColumn = vC.mC + Offset(0, vJ, vC.mLdc);
            for (std::size_t vI = FirstRow(vC, vJ); vI < EndRow(vC, vJ); ++vI) {
                vColumn[vI] = vBeta * vColumn[vI];
            }
        });
    }
    TriangleProduct const vJob = {vCall.mUpper, vStart, vN, vP,       vX,
                                  vLdx,         vY,     vP, vCall.mC, vCall.mLdc};
    RunTriangle(vJob);
    if (vSkipping != 0) {
        double const* const vSaved = vKept.get();
        std::size_t const* const vColumns = vKeptColumns.get();
        RankCall const& vC = vCall;
        EachColumn(vN * vK, vSkipping, [&vC, vSaved, vColumns, vN](std::size_t vAt) {
            std::size_t const vJ = vColumns[vAt];
            double const* const vFrom = vSaved + Offset(0, vAt, vN);
            std::copy(vFrom, vFrom + (EndRow(vC, vJ) - FirstRow(vC, vJ)),
                      vC.mC + Offset(FirstRow(vC, vJ), vJ, vC.mLdc));
            RankColumnN(vC, vJ);
        });
    }
}

// The dot form: sums from +0.0 of A(l, i) * A(l, j) (dsyrk), or of A(l, i) * B(l, j) and
// B(l, i) * A(l, j) (dsyr2k), then alpha and beta as reference applies them.
void RankDotForm(RankCall const& vCall) noexcept
{
    std::size_t const vN = vCall.mN;
    std::size_t const vK = vCall.mK;
    bool const vTwo = vCall.mTwo;
    bool const vIntoC = vCall.mBeta == 0.0;
    std::size_t const vSizeX = Lines(vN * vK);
    std::size_t const vSizeSums = Lines(vN * vN);
    std::size_t const vCount =
        (vTwo ? 2 : 1) * vSizeX + (vIntoC ? 0 : vSizeSums) + (vTwo ? vSizeSums : 0);
    double* const vSpace = ThreadScratch().Get(vCount);
    if (vSpace == nullptr) {
        RankReference(vCall);
        return;
    }
    double* const vAt = vSpace;
    double* const vBt = vSpace + vSizeX;
    double* const vSums1 = vIntoC ? vCall.mC : vSpace + (vTwo ? 2 : 1) * vSizeX;
    std::size_t const vLdSums1 = vIntoC ? vCall.mLdc : vN;
    double* const vSums2 = vSpace + (vTwo ? 2 : 1) * vSizeX + (vIntoC ? 0 : vSizeSums);
    // The transposes and the last pass share out among threads as RankSumIntoC's layout does:
    // at n = k = 256 on 15 threads they took two fifths of the call on one thread.
    auto const vTranspose = [vN, vK](double const* vFrom, std::size_t vLdFrom, double* vTo) {
        constexpr std::size_t kGroup = 8;
        InPieces((vN + kGroup - 1) / kGroup, 16 * vN * vK,
                 [=](std::size_t vFirst, std::size_t vEnd) {
                     std::size_t const vI0 = vFirst * kGroup;
                     std::size_t const vI1 = std::min(vN, vEnd * kGroup);
                     rmat_kernels::TransposeStrided(vFrom + Offset(0, vI0, vLdFrom), vLdFrom,
                                                    vTo + vI0, vN, vK, vI1 - vI0);
                 });
    };
    vTranspose(vCall.mA, vCall.mLda, vAt);
    TriangleProduct vJob = {vCall.mUpper,
                            Start::FromZero,
                            vN,
                            vK,
                            vAt,
                            vN,
                            vTwo ? vCall.mB : vCall.mA,
                            vTwo ? vCall.mLdb : vCall.mLda,
                            vSums1,
                            vLdSums1};
    RunTriangle(vJob);
    if (vTwo) {
        vTranspose(vCall.mB, vCall.mLdb, vBt);
        vJob.mX = vBt;
        vJob.mY = vCall.mA;
        vJob.mLdy = vCall.mLda;
        vJob.mT = vSums2;
        vJob.mLdt = vN;
        RunTriangle(vJob);
    }
    double const vAlpha = vCall.mAlpha;
    double const vBeta = vCall.mBeta;
    RankCall const& vC = vCall;
    InPieces(vN, 8 * vN * vN, [=, &vC](std::size_t vJ0, std::size_t vJ1) {
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            double* const vColumn = vC.mC + Offset(0, vJ, vC.mLdc);
            double const* const vTemp1 = vSums1 + Offset(0, vJ, vLdSums1);
            double const* const vTemp2 = vSums2 + Offset(0, vJ, vN);
            std::size_t const vFirst = FirstRow(vC, vJ);
            std::size_t const vEnd = EndRow(vC, vJ);
            if (!vTwo) {
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vColumn[vI] =
                        vIntoC ? vAlpha * vTemp1[vI] : vAlpha * vTemp1[vI] + vBeta * vColumn[vI];
                }
            } else {
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vColumn[vI] =
                        vIntoC ? vAlpha * vTemp1[vI] + vAlpha * vTemp2[vI]
                               : vBeta * vColumn[vI] + vAlpha * vTemp1[vI] + vAlpha * vTemp2[vI];
                }
            }
        }
    });
}

void Rank(RankCall const& vCall) noexcept
{
    if (vCall.mN == 0 || ((vCall.mAlpha == 0.0 || vCall.mK == 0) && vCall.mBeta == 1.0)) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ScaleTriangle(vCall);
        return;
    }
    // With k = 0 there is nothing for the kernels, and the dot form still multiplies alpha by
    // the empty sum.
    if (vCall.mK == 0) {
        RankReference(vCall);
    } else if (vCall.mTrans) {
        RankDotForm(vCall);
    } else {
        RankSumIntoC(vCall);
    }
}

// Reference's dsymm loops.
void SymmReference(SymmCall const& vCall) noexcept
{
    SymmCall const& vS = vCall;
    auto vA = [&](std::size_t vRow, std::size_t vCol) {
        return vS.mA[Offset(vRow, vCol, vS.mLda)];
    };
    auto vB = [&](std::size_t vRow, std::size_t vCol) {
        return vS.mB[Offset(vRow, vCol, vS.mLdb)];
    };
    double const vAlpha = vS.mAlpha;
    double const vBeta = vS.mBeta;
    std::size_t const vM = vS.mM;
    for (std::size_t vJ = 0; vJ < vS.mN; ++vJ) {
        double* const vC = vS.mC + Offset(0, vJ, vS.mLdc);
        if (vS.mLeft) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vI = vS.mUpper ? vStep : vM - 1 - vStep;
                double const vTemp1 = vAlpha * vB(vI, vJ);
                double vTemp2 = 0.0;
                std::size_t const vFrom = vS.mUpper ? 0 : vI + 1;
                std::size_t const vTo = vS.mUpper ? vI : vM;
                for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                    vC[vK] = vC[vK] + vTemp1 * vA(vK, vI);
                    vTemp2 = vTemp2 + vB(vK, vJ) * vA(vK, vI);
                }
                vC[vI] = vBeta == 0.0 ? vTemp1 * vA(vI, vI) + vAlpha * vTemp2
                                      : vBeta * vC[vI] + vTemp1 * vA(vI, vI) + vAlpha * vTemp2;
            }
            continue;
        }
        double vTemp1 = vAlpha * vA(vJ, vJ);
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vC[vI] = vBeta == 0.0 ? vTemp1 * vB(vI, vJ) : vBeta * vC[vI] + vTemp1 * vB(vI, vJ);
        }
        for (std::size_t vK = 0; vK < vS.mN; ++vK) {
            if (vK == vJ) {
                continue;
            }
            // The element of the stored triangle.
            bool const vAbove = vK < vJ;
            vTemp1 = vAlpha * (vAbove == vS.mUpper ? vA(vK, vJ) : vA(vJ, vK));
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vC[vI] = vC[vI] + vTemp1 * vB(vI, vK);
            }
        }
    }
}

// ---- dsymm over the kernels ----

// Sums that stop at the diagonal: T(i, j) gets L(i, k) * R(k, j) for k in [vRow0, i) (mBelow)
// or (i, vRow1), in ascending k, for rows i in [vRow0, vRow1) and all mN columns.
struct BandSum {
    bool mBelow;
    std::size_t mN;
    double const* mL;
    std::size_t mLdl;
    double const* mR;
    std::size_t mLdr;
    double* mT;
    std::size_t mLdt;
};

// Below this many rows (or columns) the part next to the diagonal is summed by a loop that
// keeps each element's order.
constexpr std::size_t kLeaf = 16;
// Below this order dsymm's left side shares its columns among threads in groups (SymmLeft).
constexpr std::size_t kGroupedBelow = 512;

// One whole block of kLeaf rows of one column: T(i) gets L(i, k) * R(k) for k in the block
// before i (vBelow) or after it. Its size known, the sums stay in registers.
template <bool vBelow>
void LeafBlock(double const* vL, std::size_t vLdl, double const* vR, double* vT) noexcept
{
    double vSums[kLeaf];
#pragma GCC unroll 16
    for (std::size_t vI = 0; vI < kLeaf; ++vI) {
        vSums[vI] = vT[vI];
    }
#pragma GCC unroll 16
    for (std::size_t vK = 0; vK < kLeaf; ++vK) {
        double const vFactor = vR[vK];
        double const* const vColumn = vL + Offset(0, vK, vLdl);
#pragma GCC unroll 16
        for (std::size_t vI = vBelow ? vK + 1 : 0; vI < (vBelow ? kLeaf : vK); ++vI) {
            vSums[vI] = vSums[vI] + vColumn[vI] * vFactor;
        }
    }
#pragma GCC unroll 16
    for (std::size_t vI = 0; vI < kLeaf; ++vI) {
        vT[vI] = vSums[vI];
    }
}

}  // namespace
}  // namespace rmat_blas

#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace rmat_blas {
namespace {

// LeafBlock in AVX2's lanes, four rows to a vector, for kColumns columns at once (so that the
// sums of one do not wait on the last addition to another): each lane adds its row's terms in
// the same order, and a vector that the diagonal cuts adds into its lanes past it only (the
// others keep their sums, whatever the products there come to), so the bits are LeafBlock's.
// On Zen 3 the scalar leaves took a fifth of dsymm's time on one thread at m = 1024 for 1.5%
// of its terms.
template <bool vBelow, std::size_t kColumns>
void LeafColumnsAvx2(double const* vL, std::size_t vLdl, double const* vR, std::size_t vLdr,
                     double* vT, std::size_t vLdt) noexcept
{
    constexpr std::size_t kVectors = kLeaf / 4;
    __m256d vSums[kColumns][kVectors];
#pragma GCC unroll 4
    for (std::size_t vC = 0; vC < kColumns; ++vC) {
#pragma GCC unroll 4
        for (std::size_t vV = 0; vV < kVectors; ++vV) {
            vSums[vC][vV] = _mm256_loadu_pd(vT + Offset(4 * vV, vC, vLdt));
        }
    }
#pragma GCC unroll 16
    for (std::size_t vK = 0; vK < kLeaf; ++vK) {
        double const* const vColumn = vL + Offset(0, vK, vLdl);
        __m256i const vK4 = _mm256_set1_epi64x(static_cast<long long>(vK));
#pragma GCC unroll 4
        for (std::size_t vV = 0; vV < kVectors; ++vV) {
            std::size_t const vFirst = 4 * vV;
            std::size_t const vLast = vFirst + 3;
            bool const vAll = vBelow ? vFirst > vK : vLast < vK;
            bool const vNone = vBelow ? vLast <= vK : vFirst >= vK;
            if (vNone) {
                continue;
            }
            __m256d const vFactors = _mm256_loadu_pd(vColumn + vFirst);
            long long const vRow = static_cast<long long>(vFirst);
            __m256i const vRows = _mm256_setr_epi64x(vRow, vRow + 1, vRow + 2, vRow + 3);
            __m256d const vTaken = _mm256_castsi256_pd(vBelow ? _mm256_cmpgt_epi64(vRows, vK4)
                                                              : _mm256_cmpgt_epi64(vK4, vRows));
#pragma GCC unroll 4
            for (std::size_t vC = 0; vC < kColumns; ++vC) {
                __m256d const vSum = _mm256_add_pd(
                    vSums[vC][vV],
                    _mm256_mul_pd(vFactors, _mm256_broadcast_sd(vR + Offset(vK, vC, vLdr))));
                vSums[vC][vV] = vAll ? vSum : _mm256_blendv_pd(vSums[vC][vV], vSum, vTaken);
            }
        }
    }
#pragma GCC unroll 4
    for (std::size_t vC = 0; vC < kColumns; ++vC) {
#pragma GCC unroll 4
        for (std::size_t vV = 0; vV < kVectors; ++vV) {
            _mm256_storeu_pd(vT + Offset(4 * vV, vC, vLdt), vSums[vC][vV]);
        }
    }
}

template <bool vBelow>
void LeafBlocksOf(double const* vL, std::size_t vLdl, double const* vR, std::size_t vLdr,
                  double* vT, std::size_t vLdt, std::size_t vJ0, std::size_t vJ1) noexcept
{
    std::size_t vJ = vJ0;
    for (; vJ + 2 <= vJ1; vJ += 2) {
        LeafColumnsAvx2<vBelow, 2>(vL, vLdl, vR + Offset(0, vJ, vLdr), vLdr,
                                   vT + Offset(0, vJ, vLdt), vLdt);
    }
    if (vJ < vJ1) {
        LeafColumnsAvx2<vBelow, 1>(vL, vLdl, vR + Offset(0, vJ, vLdr), vLdr,
                                   vT + Offset(0, vJ, vLdt), vLdt);
    }
}

void LeafBlocksAvx2(bool vBelow, double const* vL, std::size_t vLdl, double const* vR,
                    std::size_t vLdr, double* vT, std::size_t vLdt, std::size_t vJ0,
                    std::size_t vJ1) noexcept
{
    if (vBelow) {
        LeafBlocksOf<true>(vL, vLdl, vR, vLdr, vT, vLdt, vJ0, vJ1);
    } else {
        LeafBlocksOf<false>(vL, vLdl, vR, vLdr, vT, vLdt, vJ0, vJ1);
    }
}

}  // namespace
}  // namespace rmat_blas
RMAT_TARGET_END
#endif

namespace rmat_blas {
namespace {

// Every block of kLeaf rows of columns [vJ0, vJ1): its terms with k in the block. The columns
// go down the blocks together, so that each block of L is read once for them all while each
// column is read in order.
void BandLeaves(BandSum const& vJob, std::size_t vM, std::size_t vJ0, std::size_t vJ1) noexcept
{
    std::size_t vRow0 = 0;
    bool const vWide = WideLanes();
    for (; vRow0 + kLeaf <= vM; vRow0 += kLeaf) {
        double const* const vL = vJob.mL + Offset(vRow0, vRow0, vJob.mLdl);
#if defined(RMAT_KERNELS_AVX2)
        if (vWide) {
            LeafBlocksAvx2(vJob.mBelow, vL, vJob.mLdl, vJob.mR + vRow0, vJob.mLdr, vJob.mT + vRow0,
                           vJob.mLdt, vJ0, vJ1);
            continue;
        }
#endif
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            double const* const vR = vJob.mR + Offset(vRow0, vJ, vJob.mLdr);
            double* const vT = vJob.mT + Offset(vRow0, vJ, vJob.mLdt);
            if (vJob.mBelow) {
                LeafBlock<true>(vL, vJob.mLdl, vR, vT);
            } else {
                LeafBlock<false>(vL, vJob.mLdl, vR, vT);
            }
        }
    }
    for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
        double const* const vR = vJob.mR + Offset(0, vJ, vJob.mLdr);
        double* const vT = vJob.mT + Offset(0, vJ, vJob.mLdt);
        for (std::size_t vK = vRow0; vK < vM; ++vK) {
            double const vFactor = vR[vK];
            double const* const vL = vJob.mL + Offset(0, vK, vJob.mLdl);
            std::size_t const vFrom = vJob.mBelow ? vK + 1 : vRow0;
            std::size_t const vTo = vJob.mBelow ? vM : vK;
            for (std::size_t vI = vFrom; vI < vTo; ++vI) {
                vT[vI] = vT[vI] + vL[vI] * vFactor;
            }
        }
    }
    (void)vWide;
}

// A pass over vN columns of vM rows, a few columns at a time (vColumns(first, last)), on
// several threads when it is large.
template <class Columns>
void ColumnGroups(std::size_t vM, std::size_t vN, Columns const& vColumns) noexcept
{
    constexpr std::size_t kGroup = 8;
    InPieces(vN, vM * vN * kLeaf, [&vColumns, vN](std::size_t vJ0, std::size_t vJ1) {
        (void)vN;
        for (std::size_t vFirst = vJ0; vFirst < vJ1; vFirst += kGroup) {
            vColumns(vFirst, std::min(vJ1, vFirst + kGroup));
        }
    });
}

// The rectangles between the blocks of kLeaf rows in [vRow0, vRow1), halved recursively: the
// rectangle between two halves comes after the terms of the half that precede it and before
// those that follow, as each element's order asks.
void BandRectangles(BandSum const& vJob, std::size_t vRow0, std::size_t vRow1) noexcept
{
    std::size_t const vBlocks = (vRow1 - vRow0 + kLeaf - 1) / kLeaf;
    if (vBlocks < 2) {
        return;
    }
    std::size_t const vMid = vRow0 + vBlocks / 2 * kLeaf;
    BandRectangles(vJob, vRow0, vMid);
    if (vJob.mBelow) {
        AddRectangle(vJob.mL + Offset(vMid, vRow0, vJob.mLdl), vJob.mLdl, vJob.mR + vRow0,
                     vJob.mLdr, vJob.mT + vMid, vJob.mLdt, vRow1 - vMid, vMid - vRow0, vJob.mN);
    } else {
        AddRectangle(vJob.mL + Offset(vRow0, vMid, vJob.mLdl), vJob.mLdl, vJob.mR + vMid, vJob.mLdr,
                     vJob.mT + vRow0, vJob.mLdt, vMid - vRow0, vRow1 - vMid, vJob.mN);
    }
    BandRectangles(vJob, vMid, vRow1);
}

// vF (vM x vM, leading dimension vLdf) = the symmetric matrix whose upper (or lower) triangle
// A holds, times vScale.
void FullSymmetric(bool vUpper, double const* vA, std::size_t vLda, std::size_t vM, double* vF,
                   std::size_t vLdf, double vScale) noexcept
{
    rmat_kernels::TransposeStrided(vA, vLda, vF, vLdf, vM, vM);
    EachColumn(vM, vM, [=](std::size_t vJ) {
        double const* const vFrom = vA + Offset(0, vJ, vLda);
        double* const vColumn = vF + Offset(0, vJ, vLdf);
        std::size_t const vFirst = vUpper ? 0 : vJ;
        std::size_t const vEnd = vUpper ? vJ + 1 : vM;
        std::copy(vFrom + vFirst, vFrom + vEnd, vColumn + vFirst);
        if (vScale != 1.0) {
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColumn[vI] = vScale * vColumn[vI];
            }
        }
    });
}

// vTo (leading dimension vLdTo) = the vM x vN vFrom (vLdFrom).
void CopyColumns(double const* vFrom, std::size_t vLdFrom, std::size_t vM, std::size_t vN,
                 double* vTo, std::size_t vLdTo) noexcept
{
    EachColumn(vM, vN, [=](std::size_t vJ) {
        std::copy_n(vFrom + Offset(0, vJ, vLdFrom), vM, vTo + Offset(0, vJ, vLdTo));
    });
}

// Reverses the order of the rows of each of the vN columns.
void ReverseRows(double* vX, std::size_t vLdx, std::size_t vM, std::size_t vN) noexcept
{
    EachColumn(vM, vN, [=](std::size_t vJ) {
        double* const vColumn = vX + Offset(0, vJ, vLdx);
        std::reverse(vColumn, vColumn + vM);
    });
}

// Left: reference's C(i, j) is ((beta * C + t1 * A(i, i)) + alpha * t2), t1 = alpha * B(i, j)
// and t2 the sum from +0.0 over the rows k that precede i in its order (k < i upper, k > i
// lower, ascending k either way) of A(k, i) * B(k, j); then the terms A(i, i') * t1(i') of the
// rows i' after i, in the order reference takes them: ascending i' (upper), descending i'
// (lower). The lower case's later terms are summed in the reversed order of rows, where they
// ascend.
void SymmLeft(SymmCall const& vCall) noexcept
{
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    // The copies' columns are never a multiple of 1 KiB apart, where the kernels would pack
    // even the small products between column groups' blocks.
    std::size_t const vLd = ApartLd(vM);
    std::size_t const vSizeF = Lines(vLd * vM);
    std::size_t const vSizeMn = Lines(vLd * vN);
    bool const vGrouped = vM < kGroupedBelow;
    bool const vCopyB = vGrouped && Aliased(vCall.mLdb);
    double* const vSpace = ThreadScratch().Get(vSizeF + (vCopyB ? 3 : 2) * vSizeMn);
    if (vSpace == nullptr) {
        SymmReference(vCall);
        return;
    }
    double* const vF = vSpace;
    double* const vSums = vSpace + vSizeF;
    double* const vScaledB = vSums + vSizeMn;
    bool const vUpper = vCall.mUpper;
    double const vAlpha = vCall.mAlpha;
    double const vBeta = vCall.mBeta;
    double const* vB = vCall.mB;
    std::size_t vLdb = vCall.mLdb;
    double* const vC = vCall.mC;
    std::size_t const vLdc = vCall.mLdc;
    FullSymmetric(vUpper, vCall.mA, vCall.mLda, vM, vF, vLd, 1.0);
    if (vCopyB) {
        double* const vCopy = vScaledB + vSizeMn;
        CopyColumns(vB, vLdb, vM, vN, vCopy, vLd);
        vB = vCopy;
        vLdb = vLd;
    }
    BandSum const vEarlier = {vUpper, vN, vF, vLd, vB, vLdb, vSums, vLd};
    BandSum const vLater = {false, vN, vF, vLd, vScaledB, vLd, vC, vLdc};
    auto vBase = [=](std::size_t vJ) {
        double const* const vFrom = vB + Offset(0, vJ, vLdb);
        double const* const vTemp2 = vSums + Offset(0, vJ, vLd);
        double* const vColumn = vC + Offset(0, vJ, vLdc);
        double* const vScaled = vScaledB + Offset(0, vJ, vLd);
        for (std::size_t vI = 0; vI < vM; ++vI) {
            double const vTemp1 = vAlpha * vFrom[vI];
            double const vDiagonal = vF[Offset(vI, vI, vLd)];
            vColumn[vI] = vBeta == 0.0
                              ? vTemp1 * vDiagonal + vAlpha * vTemp2[vI]
                              : vBeta * vColumn[vI] + vTemp1 * vDiagonal + vAlpha * vTemp2[vI];
            vScaled[vUpper ? vI : vM - 1 - vI] = vTemp1;
        }
    };
    auto vZero = [=](std::size_t vJ0, std::size_t vJ1) {
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            std::fill_n(vSums + Offset(0, vJ, vLd), vM, 0.0);
        }
    };
    // The terms away from the diagonal's blocks go to the kernels' band product, which packs
    // each operand once for all of them; those within a block are the last of each row's sum
    // where k < i, and the first where k > i, so they go in passes over the columns after, or
    // before, the band, together with what each pass does anyway. Every column of C is
    // computed from its own columns of B and of the sums alone, so a part takes any range of
    // columns; vBase and vZero take the whole's column numbers, the passes the part's own.
    auto vOwn = [](BandSum const& vJob, std::size_t vJ0, std::size_t vJ1) {
        BandSum vPart = vJob;
        vPart.mN = vJ1 - vJ0;
        vPart.mR = vJob.mR + Offset(0, vJ0, vJob.mLdr);
        vPart.mT = vJob.mT + Offset(0, vJ0, vJob.mLdt);
        return vPart;
    };
    auto vBand = [vM, vGrouped](BandSum const& vJob) {
        if (vGrouped) {
            BandRectangles(vJob, 0, vM);
            return;
        }
        rmat_kernels::ProductBand(vJob.mBelow, kLeaf, vJob.mL, vJob.mLdl, vJob.mR, vJob.mLdr,
                                  vJob.mT, vJob.mLdt, vM, vM, vJob.mN);
    };
    auto vUpperPart = [&](std::size_t vJ0, std::size_t vJ1) {
        BandSum const vFirst = vOwn(vEarlier, vJ0, vJ1);
        BandSum const vSecond = vOwn(vLater, vJ0, vJ1);
        ColumnGroups(vM, vJ1 - vJ0,
                     [&](std::size_t vG0, std::size_t vG1) { vZero(vJ0 + vG0, vJ0 + vG1); });
        vBand(vFirst);
        ColumnGroups(vM, vJ1 - vJ0, [&](std::size_t vG0, std::size_t vG1) {
            BandLeaves(vFirst, vM, vG0, vG1);
            for (std::size_t vJ = vJ0 + vG0; vJ < vJ0 + vG1; ++vJ) {
                vBase(vJ);
            }
            BandLeaves(vSecond, vM, vG0, vG1);
        });
        vBand(vSecond);
    };
    auto vLowerSums = [&](std::size_t vJ0, std::size_t vJ1) {
        BandSum const vFirst = vOwn(vEarlier, vJ0, vJ1);
        ColumnGroups(vM, vJ1 - vJ0, [&](std::size_t vG0, std::size_t vG1) {
            vZero(vJ0 + vG0, vJ0 + vG1);
            BandLeaves(vFirst, vM, vG0, vG1);
        });
        vBand(vFirst);
        ColumnGroups(vM, vJ1 - vJ0, [&](std::size_t vG0, std::size_t vG1) {
            for (std::size_t vJ = vJ0 + vG0; vJ < vJ0 + vG1; ++vJ) {
                vBase(vJ);
            }
        });
    };
    // In the reversed order of rows, where the later terms ascend.
    auto vLowerLater = [&](std::size_t vJ0, std::size_t vJ1) {
        BandSum const vSecond = vOwn(vLater, vJ0, vJ1);
        double* const vPart = vC + Offset(0, vJ0, vLdc);
        ColumnGroups(vM, vJ1 - vJ0, [&](std::size_t vG0, std::size_t vG1) {
            ReverseRows(vPart + Offset(0, vG0, vLdc), vLdc, vM, vG1 - vG0);
            BandLeaves(vSecond, vM, vG0, vG1);
        });
        vBand(vSecond);
        ColumnGroups(vM, vJ1 - vJ0, [&](std::size_t vG0, std::size_t vG1) {
            ReverseRows(vPart + Offset(0, vG0, vLdc), vLdc, vM, vG1 - vG0);
        });
    };
    // Up to a few hundred rows each pass is short, and waking the threads for every one of
    // them costs more than it shares: groups of columns are then tasks of their own, each
    // with all its passes, and the band is cut into rectangles small enough to be multiplied
    // straight from the operands (a band product would pack the symmetric matrix once for
    // each group). Beyond, every pass is shared among threads by itself, and the band
    // product packs the symmetric matrix once for all columns.
    std::size_t const vTasks =
        vGrouped ? TaskCount(vN, static_cast<double>(vM) * static_cast<double>(vM) *
                                     static_cast<double>(vN))
                 : 1;
    std::size_t const vStep = (vN + vTasks - 1) / vTasks;
    auto vInGroups = [&](auto const& vPart) {
        if (vTasks <= 1) {
            vPart(std::size_t(0), vN);
            return;
        }
        AsTasks((vN + vStep - 1) / vStep, [&](std::size_t vTask) {
            vPart(vTask * vStep, std::min(vN, (vTask + 1) * vStep));
        });
    };
    if (vUpper) {
        vInGroups(vUpperPart);
        return;
    }
    vInGroups(vLowerSums);
    // F(p, q) becomes F(m-1-p, m-1-q): each column swapped with its mirror, reversed.
    EachColumn(vM, (vM + 1) / 2, [=](std::size_t vQ) {
        double* const vOne = vF + Offset(0, vQ, vLd);
        double* const vOther = vF + Offset(0, vM - 1 - vQ, vLd);
        if (vOne == vOther) {
            std::reverse(vOne, vOne + vM);
            return;
        }
        for (std::size_t vP = 0; vP < vM; ++vP) {
            std::swap(vOne[vP], vOther[vM - 1 - vP]);
        }
    });
    vInGroups(vLowerLater);
}

// Right: column j of C is beta * C + (alpha * A(j, j)) * B(:, j), then B(:, k) * (alpha *
// A(k, j)) for k < j and then k > j, ascending: a sum over k that leaves out the diagonal, cut
// in halves as the left side's sums are.

// dsymm right's rows: B, alpha times the symmetric matrix, and C.
struct SymmRightJob {
    std::size_t mM;
    double const* mB;
    std::size_t mLdb;
    double const* mG;  // alpha times the symmetric matrix, n x n
    std::size_t mLdg;
    double* mC;
    std::size_t mLdc;
};

// Defined twice below: once for the baseline instruction set, once for AVX2's wider lanes (the
// same operations on each lane, so the same bits). Right's leaf: the terms of columns
// [vJ0, vJ1) of G, the diagonal left out, for rows [vI0, vI1).
#define RMAT_LEVEL3_LEAVES(Suffix)                                                     \
    void RightRows##Suffix(SymmRightJob const& vJob, std::size_t vJ0, std::size_t vJ1, \
                           std::size_t vI0, std::size_t vI1) noexcept                  \
    {                                                                                  \
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {                                   \
            double* const vColumn = vJob.mC + Offset(0, vJ, vJob.mLdc);                \
            for (std::size_t vK = vJ0; vK < vJ1; ++vK) {                               \
                if (vK == vJ) {                                                        \
                    continue;                                                          \
                }                                                                      \
                double const vFactor = vJob.mG[Offset(vK, vJ, vJob.mLdg)];             \
                double const* const vFrom = vJob.mB + Offset(0, vK, vJob.mLdb);        \
                for (std::size_t vI = vI0; vI < vI1; ++vI) {                           \
                    vColumn[vI] = vColumn[vI] + vFrom[vI] * vFactor;                   \
                }                                                                      \
            }                                                                          \
        }                                                                              \
    }

RMAT_LEVEL3_LEAVES(Plain)

}  // namespace
}  // namespace rmat_blas

#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace rmat_blas {
namespace {
RMAT_LEVEL3_LEAVES(Avx2)
}  // namespace
}  // namespace rmat_blas
RMAT_TARGET_END
#endif

namespace rmat_blas {
namespace {

void RightLeaf(SymmRightJob const& vJob, std::size_t vJ0, std::size_t vJ1) noexcept
{
    std::size_t const vSize = vJ1 - vJ0;
    bool const vWide = WideLanes();
    InPieces(vJob.mM, vJob.mM * vSize * vSize, [&](std::size_t vI0, std::size_t vI1) {
#if defined(RMAT_KERNELS_AVX2)
        if (vWide) {
            RightRowsAvx2(vJob, vJ0, vJ1, vI0, vI1);
            return;
        }
#endif
        RightRowsPlain(vJob, vJ0, vJ1, vI0, vI1);
    });
    (void)vWide;
}

void RightSums(SymmRightJob const& vJob, std::size_t vJ0, std::size_t vJ1) noexcept
{
    if (vJ1 - vJ0 <= kLeaf) {
        RightLeaf(vJob, vJ0, vJ1);
        return;
    }
    std::size_t const vMid = vJ0 + (vJ1 - vJ0) / 2;
    RightSums(vJob, vJ0, vMid);
    AddRectangle(vJob.mB + Offset(0, vMid, vJob.mLdb), vJob.mLdb,
                 vJob.mG + Offset(vMid, vJ0, vJob.mLdg), vJob.mLdg,
                 vJob.mC + Offset(0, vJ0, vJob.mLdc), vJob.mLdc, vJob.mM, vJ1 - vMid, vMid - vJ0);
    AddRectangle(vJob.mB + Offset(0, vJ0, vJob.mLdb), vJob.mLdb,
                 vJob.mG + Offset(vJ0, vMid, vJob.mLdg), vJob.mLdg,
                 vJob.mC + Offset(0, vMid, vJob.mLdc), vJob.mLdc, vJob.mM, vMid - vJ0, vJ1 - vMid);
    RightSums(vJob, vMid, vJ1);
}

void SymmRight(SymmCall const& vCall) noexcept
{
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    // As on the left, no copy's columns are a multiple of 1 KiB apart, and B is copied where
    // its own are.
    std::size_t const vLdg = ApartLd(vN);
    bool const vCopyB = Aliased(vCall.mLdb);
    std::size_t const vLdCopy = ApartLd(vM);
    std::size_t const vSizeG = Lines(vLdg * vN);
    double* const vG = ThreadScratch().Get(vSizeG + (vCopyB ? Lines(vLdCopy * vN) : 0));
    if (vG == nullptr) {
        SymmReference(vCall);
        return;
    }
    FullSymmetric(vCall.mUpper, vCall.mA, vCall.mLda, vN, vG, vLdg, vCall.mAlpha);
    double const vBeta = vCall.mBeta;
    double const* vB = vCall.mB;
    std::size_t vLdb = vCall.mLdb;
    if (vCopyB) {
        double* const vCopy = vG + vSizeG;
        CopyColumns(vB, vLdb, vM, vN, vCopy, vLdCopy);
        vB = vCopy;
        vLdb = vLdCopy;
    }
    double* const vC = vCall.mC;
    std::size_t const vLdc = vCall.mLdc;
    auto vBase = [=](std::size_t vI0, std::size_t vI1, std::size_t vJ) {
        double const vTemp1 = vG[Offset(vJ, vJ, vLdg)];
        double const* const vFrom = vB + Offset(0, vJ, vLdb);
        double* const vColumn = vC + Offset(0, vJ, vLdc);
        for (std::size_t vI = vI0; vI < vI1; ++vI) {
            vColumn[vI] =
                vBeta == 0.0 ? vTemp1 * vFrom[vI] : vBeta * vColumn[vI] + vTemp1 * vFrom[vI];
        }
    };
    SymmRightJob const vJob = {vM, vB, vLdb, vG, vLdg, vC, vLdc};
    // Every row of C is computed from its own row of B alone: groups of rows are tasks of
    // their own.
    std::size_t const vTasks =
        TaskCount(vM, static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vN));
    if (vTasks <= 1) {
        EachColumn(vM, vN, [&](std::size_t vJ) { vBase(0, vM, vJ); });
        RightSums(vJob, 0, vN);
        return;
    }
    std::size_t const vStep = (vM + vTasks - 1) / vTasks;
    AsTasks((vM + vStep - 1) / vStep, [&](std::size_t vTask) {
        std::size_t const vI0 = vTask * vStep;
        std::size_t const vI1 = std::min(vM, vI0 + vStep);
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            vBase(vI0, vI1, vJ);
        }
        SymmRightJob vRows = vJob;
        vRows.mM = vI1 - vI0;
        vRows.mB = vB + vI0;
        vRows.mC = vC + vI0;
        RightSums(vRows, 0, vN);
    });
}

void Symm(SymmCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0 || (vCall.mAlpha == 0.0 && vCall.mBeta == 1.0)) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        for (std::size_t vJ = 0; vJ < vCall.mN; ++vJ) {
            double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
            for (std::size_t vI = 0; vI < vCall.mM; ++vI) {
                vColumn[vI] = vCall.mBeta == 0.0 ? 0.0 : vCall.mBeta * vColumn[vI];
            }
        }
        return;
    }
    if (vCall.mLeft) {
        SymmLeft(vCall);
    } else {
        SymmRight(vCall);
    }
}

int AtLeastOne(int vValue) noexcept
{
    return vValue > 1 ? vValue : 1;
}

std::size_t Size(int vValue) noexcept
{
    return static_cast<std::size_t>(vValue);
}

// dsyrk and dsyr2k (vTwo) with reference's checks, then reference's arithmetic.
void SyrkOrSyr2k(bool vTwo, char vUplo, char vTrans, int vN, int vK, double vAlpha,
                 double const* vA, int vLda, double const* vB, int vLdb, double vBeta, double* vC,
                 int vLdc, Caller vCaller, void const* vCallSite) noexcept
{
    bool const vNoTrans = Same(vTrans, 'N');
    bool const vUpper = Same(vUplo, 'U');
    int const vRowsA = vNoTrans ? vN : vK;
    int vInfo = 0;
    if (!vUpper && !Same(vUplo, 'L')) {
        vInfo = 1;
    } else if (!vNoTrans && !Same(vTrans, 'T') && !Same(vTrans, 'C')) {
        vInfo = 2;
    } else if (vN < 0) {
        vInfo = 3;
    } else if (vK < 0) {
        vInfo = 4;
    } else if (vLda < AtLeastOne(vRowsA)) {
        vInfo = 7;
    } else if (vTwo && vLdb < AtLeastOne(vRowsA)) {
        vInfo = 9;
    } else if (vLdc < AtLeastOne(vN)) {
        vInfo = vTwo ? 12 : 10;
    }
    if (vInfo != 0) {
        ReportXerbla(vTwo ? "DSYR2K" : "DSYRK ", vInfo, vCaller, vCallSite);
        return;
    }
    RankCall const vCall = {vTwo,       vUpper, !vNoTrans,  Size(vN), Size(vK), vAlpha,    vA,
                            Size(vLda), vB,     Size(vLdb), vBeta,    vC,       Size(vLdc)};
    Rank(vCall);
}

void Dsymm(char vSide, char vUplo, int vM, int vN, double vAlpha, double const* vA, int vLda,
           double const* vB, int vLdb, double vBeta, double* vC, int vLdc, Caller vCaller,
           void const* vCallSite) noexcept
{
    bool const vLeft = Same(vSide, 'L');
    bool const vUpper = Same(vUplo, 'U');
    int const vRowsA = vLeft ? vM : vN;
    int vInfo = 0;
    if (!vLeft && !Same(vSide, 'R')) {
        vInfo = 1;
    } else if (!vUpper && !Same(vUplo, 'L')) {
        vInfo = 2;
    } else if (vM < 0) {
        vInfo = 3;
    } else if (vN < 0) {
        vInfo = 4;
    } else if (vLda < AtLeastOne(vRowsA)) {
        vInfo = 7;
    } else if (vLdb < AtLeastOne(vM)) {
        vInfo = 9;
    } else if (vLdc < AtLeastOne(vM)) {
        vInfo = 12;
    }
    if (vInfo != 0) {
        ReportXerbla("DSYMM ", vInfo, vCaller, vCallSite);
        return;
    }
    SymmCall const vCall = {vLeft,      vUpper, Size(vM),   Size(vN), vAlpha, vA,
                            Size(vLda), vB,     Size(vLdb), vBeta,    vC,     Size(vLdc)};
    Symm(vCall);
}

// CBLAS's settings as reference's characters, row-major ones already turned into the
// column-major call reference makes; 0 for a value outside the enumeration.
char UploChar(int vUplo, bool vRowMajor) noexcept
{
    if (vUplo == cblas::kUpper) {
        return vRowMajor ? 'L' : 'U';
    }
    if (vUplo == cblas::kLower) {
        return vRowMajor ? 'U' : 'L';
    }
    return 0;
}

char RankTransChar(int vTrans, bool vRowMajor) noexcept
{
    switch (vTrans) {
    case cblas::kNoTrans: return vRowMajor ? 'T' : 'N';
    case cblas::kTrans: return vRowMajor ? 'N' : 'T';
    case cblas::kConjTrans: return vRowMajor ? 'N' : 'C';
    default: return 0;
    }
}

char SideChar(int vSide, bool vRowMajor) noexcept
{
    if (vSide == cblas::kLeft) {
        return vRowMajor ? 'R' : 'L';
    }
    if (vSide == cblas::kRight) {
        return vRowMajor ? 'L' : 'R';
    }
    return 0;
}

// cblas_dsyrk and cblas_dsyr2k, which check their settings alike: an invalid Uplo is
// parameter 2 in column-major and 3 in row-major, an invalid Trans 3 in both.
void CblasRank(bool vTwo, char const* vName, int vLayout, int vUplo, int vTrans, int vN, int vK,
               double vAlpha, double const* vA, int vLda, double const* vB, int vLdb, double vBeta,
               double* vC, int vLdc, void const* vSite) noexcept
{
    if (vLayout != cblas::kColMajor && vLayout != cblas::kRowMajor) {
        ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout, Caller::CblasColumnMajor,
                    vSite);
        return;
    }
    bool const vRowMajor = vLayout == cblas::kRowMajor;
    Caller const vCaller = vRowMajor ? Caller::CblasRowMajor : Caller::CblasColumnMajor;
    char const vUploChar = UploChar(vUplo, vRowMajor);
    char const vTransChar = RankTransChar(vTrans, vRowMajor);
    if (vUploChar == 0) {
        ReportCblas(vRowMajor ? 3 : 2, vName, "Illegal Uplo setting, %d\n", vUplo, vCaller, vSite);
    } else if (vTransChar == 0) {
        ReportCblas(3, vName, "Illegal Trans setting, %d\n", vTrans, vCaller, vSite);
    } else {
        SyrkOrSyr2k(vTwo, vUploChar, vTransChar, vN, vK, vAlpha, vA, vLda, vB, vLdb, vBeta, vC,
                    vLdc, vCaller, vSite);
    }
}

}  // namespace

}  // namespace rmat_blas

// The character arguments' hidden lengths are not declared (see RMAT_BLAS_EXPORT).
RMAT_BLAS_EXPORT void dsyrk_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
                             double const* vAlpha, double const* vA, int const* vLda,
                             double const* vBeta, double* vC, int const* vLdc) noexcept
{
    rmat_blas::SyrkOrSyr2k(false, *vUplo, *vTrans, *vN, *vK, *vAlpha, vA, *vLda, nullptr, 1, *vBeta,
                           vC, *vLdc, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsyr2k_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
                              double const* vAlpha, double const* vA, int const* vLda,
                              double const* vB, int const* vLdb, double const* vBeta, double* vC,
                              int const* vLdc) noexcept
{
    rmat_blas::SyrkOrSyr2k(true, *vUplo, *vTrans, *vN, *vK, *vAlpha, vA, *vLda, vB, *vLdb, *vBeta,
                           vC, *vLdc, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsymm_(char const* vSide, char const* vUplo, int const* vM, int const* vN,
                             double const* vAlpha, double const* vA, int const* vLda,
                             double const* vB, int const* vLdb, double const* vBeta, double* vC,
                             int const* vLdc) noexcept
{
    rmat_blas::Dsymm(*vSide, *vUplo, *vM, *vN, *vAlpha, vA, *vLda, vB, *vLdb, *vBeta, vC, *vLdc,
                     rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

// Row-major: C^T is what the column-major routine sees, so uplo flips and N and T swap, with
// the operands and n and k as given.
RMAT_BLAS_EXPORT void cblas_dsyrk(int vLayout, int vUplo, int vTrans, int vN, int vK, double vAlpha,
                                  double const* vA, int vLda, double vBeta, double* vC,
                                  int vLdc) noexcept
{
    rmat_blas::CblasRank(false, "cblas_dsyrk", vLayout, vUplo, vTrans, vN, vK, vAlpha, vA, vLda,
                         nullptr, 1, vBeta, vC, vLdc, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dsyr2k(int vLayout, int vUplo, int vTrans, int vN, int vK,
                                   double vAlpha, double const* vA, int vLda, double const* vB,
                                   int vLdb, double vBeta, double* vC, int vLdc) noexcept
{
    rmat_blas::CblasRank(true, "cblas_dsyr2k", vLayout, vUplo, vTrans, vN, vK, vAlpha, vA, vLda, vB,
                         vLdb, vBeta, vC, vLdc, RMAT_BLAS_CALL_SITE());
}

// Row-major: the column-major routine sees C^T, which is alpha * B^T A for a symmetric A on
// the left, so side and uplo flip and m and n swap.
RMAT_BLAS_EXPORT void cblas_dsymm(int vLayout, int vSide, int vUplo, int vM, int vN, double vAlpha,
                                  double const* vA, int vLda, double const* vB, int vLdb,
                                  double vBeta, double* vC, int vLdc) noexcept
{
    using rmat_blas::Caller;
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    char const* const vName = "cblas_dsymm";
    if (vLayout != rmat_blas::cblas::kColMajor && vLayout != rmat_blas::cblas::kRowMajor) {
        rmat_blas::ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout,
                               Caller::CblasColumnMajor, vSite);
        return;
    }
    bool const vRowMajor = vLayout == rmat_blas::cblas::kRowMajor;
    Caller const vCaller = vRowMajor ? Caller::CblasRowMajor : Caller::CblasColumnMajor;
    char const vSideChar = rmat_blas::SideChar(vSide, vRowMajor);
    char const vUploChar = rmat_blas::UploChar(vUplo, vRowMajor);
    if (vSideChar == 0) {
        rmat_blas::ReportCblas(2, vName, "Illegal Side setting, %d\n", vSide, vCaller, vSite);
    } else if (vUploChar == 0) {
        rmat_blas::ReportCblas(3, vName, "Illegal Uplo setting, %d\n", vUplo, vCaller, vSite);
    } else if (vRowMajor) {
        rmat_blas::Dsymm(vSideChar, vUploChar, vN, vM, vAlpha, vA, vLda, vB, vLdb, vBeta, vC, vLdc,
                         vCaller, vSite);
    } else {
        rmat_blas::Dsymm(vSideChar, vUploChar, vM, vN, vAlpha, vA, vLda, vB, vLdb, vBeta, vC, vLdc,
                         vCaller, vSite);
    }
}
