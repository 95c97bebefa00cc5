// dtrmm and dtrsm: B = alpha * op(A) * B, B * op(A), or their solves, with A triangular, in
// reference BLAS's order of operations, and their entries (dtrmm_, dtrsm_, cblas_dtrmm,
// cblas_dtrsm) with reference's checks of their arguments in reference's order.
#include "kernels/Kernels.h"

#include "RMatLayout.h"
#include "blas/Face.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#if defined(RMAT_KERNELS_AVX2)
#include <immintrin.h>
#endif

namespace rmat_blas {

namespace {

using rmat_detail::Offset;

// One call whose arguments have passed reference's checks. A is m x m (left) or n x n (right);
// only its triangle is read, and its diagonal only when mUnit is false.
struct TriangularCall {
    bool mLeft;
    bool mUpper;
    bool mTrans;
    bool mUnit;
    std::size_t mM;
    std::size_t mN;
    double mAlpha;
    double const* mA;
    std::size_t mLda;
    double* mB;
    std::size_t mLdb;
};

// Element access in reference's 0-based terms.
class Operands {
public:
    explicit Operands(TriangularCall const& vCall) noexcept
        : mA(vCall.mA), mLda(vCall.mLda), mB(vCall.mB), mLdb(vCall.mLdb)
    {
    }
    double A(std::size_t vRow, std::size_t vCol) const noexcept
    {
        return mA[Offset(vRow, vCol, mLda)];
    }
    double& B(std::size_t vRow, std::size_t vCol) const noexcept
    {
        return mB[Offset(vRow, vCol, mLdb)];
    }

private:
    double const* mA;
    std::size_t mLda;
    double* mB;
    std::size_t mLdb;
};

// Reference's dtrmm loops, as written: the exact answer for every form, and the fallback when
// no scratch space can be had.
void ReferenceTrmm(TriangularCall const& vCall) noexcept
{
    Operands const vOp(vCall);
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    double const vAlpha = vCall.mAlpha;
    bool const vNonUnit = !vCall.mUnit;
    if (vCall.mLeft && !vCall.mTrans) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vK = vCall.mUpper ? vStep : vM - 1 - vStep;
                if (vOp.B(vK, vJ) == 0.0) {
                    continue;
                }
                double vTemp = vAlpha * vOp.B(vK, vJ);
                if (vCall.mUpper) {
                    for (std::size_t vI = 0; vI < vK; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.A(vI, vK);
                    }
                    if (vNonUnit) {
                        vTemp = vTemp * vOp.A(vK, vK);
                    }
                    vOp.B(vK, vJ) = vTemp;
                } else {
                    vOp.B(vK, vJ) = vTemp;
                    if (vNonUnit) {
                        vOp.B(vK, vJ) = vOp.B(vK, vJ) * vOp.A(vK, vK);
                    }
                    for (std::size_t vI = vK + 1; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.A(vI, vK);
                    }
                }
            }
        }
    } else if (vCall.mLeft) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vI = vCall.mUpper ? vM - 1 - vStep : vStep;
                double vTemp = vOp.B(vI, vJ);
                if (vNonUnit) {
                    vTemp = vTemp * vOp.A(vI, vI);
                }
                std::size_t const vFrom = vCall.mUpper ? 0 : vI + 1;
                std::size_t const vTo = vCall.mUpper ? vI : vM;
                for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                    vTemp = vTemp + vOp.A(vK, vI) * vOp.B(vK, vJ);
                }
                vOp.B(vI, vJ) = vAlpha * vTemp;
            }
        }
    } else if (!vCall.mTrans) {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vJ = vCall.mUpper ? vN - 1 - vStep : vStep;
            double vTemp = vAlpha;
            if (vNonUnit) {
                vTemp = vTemp * vOp.A(vJ, vJ);
            }
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vOp.B(vI, vJ) = vTemp * vOp.B(vI, vJ);
            }
            std::size_t const vFrom = vCall.mUpper ? 0 : vJ + 1;
            std::size_t const vTo = vCall.mUpper ? vJ : vN;
            for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                if (vOp.A(vK, vJ) != 0.0) {
                    vTemp = vAlpha * vOp.A(vK, vJ);
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.B(vI, vK);
                    }
                }
            }
        }
    } else {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vK = vCall.mUpper ? vStep : vN - 1 - vStep;
            std::size_t const vFrom = vCall.mUpper ? 0 : vK + 1;
            std::size_t const vTo = vCall.mUpper ? vK : vN;
            for (std::size_t vJ = vFrom; vJ < vTo; ++vJ) {
                if (vOp.A(vJ, vK) != 0.0) {
                    double const vTemp = vAlpha * vOp.A(vJ, vK);
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.B(vI, vK);
                    }
                }
            }
            double vTemp = vAlpha;
            if (vNonUnit) {
                vTemp = vTemp * vOp.A(vK, vK);
            }
            if (vTemp != 1.0) {
                for (std::size_t vI = 0; vI < vM; ++vI) {
                    vOp.B(vI, vK) = vTemp * vOp.B(vI, vK);
                }
            }
        }
    }
}

// Reference's dtrsm loops, as written.
void ReferenceTrsm(TriangularCall const& vCall) noexcept
{
    Operands const vOp(vCall);
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    double const vAlpha = vCall.mAlpha;
    bool const vNonUnit = !vCall.mUnit;
    auto vScale = [&](std::size_t vJ, double vBy) {
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vOp.B(vI, vJ) = vBy * vOp.B(vI, vJ);
        }
    };
    if (vCall.mLeft && !vCall.mTrans) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            if (vAlpha != 1.0) {
                vScale(vJ, vAlpha);
            }
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vK = vCall.mUpper ? vM - 1 - vStep : vStep;
                if (vOp.B(vK, vJ) == 0.0) {
                    continue;
                }
                if (vNonUnit) {
                    vOp.B(vK, vJ) = vOp.B(vK, vJ) / vOp.A(vK, vK);
                }
                std::size_t const vFrom = vCall.mUpper ? 0 : vK + 1;
                std::size_t const vTo = vCall.mUpper ? vK : vM;
                for (std::size_t vI = vFrom; vI < vTo; ++vI) {
                    vOp.B(vI, vJ) = vOp.B(vI, vJ) - vOp.B(vK, vJ) * vOp.A(vI, vK);
                }
            }
        }
    } else if (vCall.mLeft) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vI = vCall.mUpper ? vStep : vM - 1 - vStep;
                double vTemp = vAlpha * vOp.B(vI, vJ);
                std::size_t const vFrom = vCall.mUpper ? 0 : vI + 1;
                std::size_t const vTo = vCall.mUpper ? vI : vM;
                for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                    vTemp = vTemp - vOp.A(vK, vI) * vOp.B(vK, vJ);
                }
                if (vNonUnit) {
                    vTemp = vTemp / vOp.A(vI, vI);
                }
                vOp.B(vI, vJ) = vTemp;
            }
        }
    } else if (!vCall.mTrans) {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vJ = vCall.mUpper ? vStep : vN - 1 - vStep;
            if (vAlpha != 1.0) {
                vScale(vJ, vAlpha);
            }
            std::size_t const vFrom = vCall.mUpper ? 0 : vJ + 1;
            std::size_t const vTo = vCall.mUpper ? vJ : vN;
            for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                if (vOp.A(vK, vJ) != 0.0) {
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) - vOp.A(vK, vJ) * vOp.B(vI, vK);
                    }
                }
            }
            if (vNonUnit) {
                vScale(vJ, 1.0 / vOp.A(vJ, vJ));
            }
        }
    } else {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vK = vCall.mUpper ? vN - 1 - vStep : vStep;
            if (vNonUnit) {
                vScale(vK, 1.0 / vOp.A(vK, vK));
            }
            std::size_t const vFrom = vCall.mUpper ? 0 : vK + 1;
            std::size_t const vTo = vCall.mUpper ? vK : vN;
            for (std::size_t vJ = vFrom; vJ < vTo; ++vJ) {
                if (vOp.A(vJ, vK) != 0.0) {
                    double const vTemp = vOp.A(vJ, vK);
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) - vTemp * vOp.B(vI, vK);
                    }
                }
            }
            if (vAlpha != 1.0) {
                vScale(vK, vAlpha);
            }
        }
    }
}

// What both do where alpha = 0: B = +0.0, neither A nor B read.
void ZeroB(TriangularCall const& vCall) noexcept
{
    double* const vB = vCall.mB;
    std::size_t const vLdb = vCall.mLdb;
    std::size_t const vM = vCall.mM;
    EachColumn(vM, vCall.mN, [=](std::size_t vJ) {
        double* const vColumn = vB + Offset(0, vJ, vLdb);
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vColumn[vI] = 0.0;
        }
    });
}

// ---- dtrsm over the kernels ----------------------------------------------------------------
//
// Six of dtrsm's eight forms are one solve: rows of a matrix X are finished one after another
// in reference's order, and each row's sum gets its terms from the rows finished before it, in
// that same order, the nearest last. On the left X is B (its columns independent); on the right
// it is B's transpose, a copy, whose columns are B's rows. Rows are taken in blocks: a block's
// terms from every block before it are one product over the kernels (they come first in each
// sum), the block's own in plain loops, split in halves with products between them so that
// the loops stay small. A product's operands are laid out in reference's order of terms, the
// finished rows negated, so that each of its sums is reference's chain. The columns of X are
// independent, so each slice of them is solved as a task of its own. L T L and R N L take each
// row's terms nearest first, so the terms from a whole earlier block would come last and cannot
// be one product: they are reference's dots, several columns at once (DotTrsm).
//
// Reference skips a term whose factor from A is zero (on the right) and a row whose sum is zero
// (on the left, untransposed); a product cannot. Rows of a product whose factors hold a zero are
// summed in plain loops instead; a column of X whose sum comes out zero in a block is put back
// as it was before the block and finished with reference's loop alone.

// Rows of a block of the kernels' products: large enough for the kernels' speed, small enough
// that the plain loops under it stay a small part of the work.
constexpr std::size_t kSolveBlock = 256;
constexpr std::size_t kLeaf = 16;
// Columns of X solved together in the plain loops, each one vector lane.
constexpr std::size_t kLeafColumns = 8;
// The most scratch space (in doubles, 2 GiB) a call takes for its copies: beyond it, reference's
// loops serve, as where no space can be had, rather than pages the machine may not have.
constexpr std::size_t kMostSpace = std::size_t(1) << 28;
// dtrmm's blocks of rows whose terms among themselves are left to plain loops and small
// products, below the products between blocks.
constexpr std::size_t kSmallBlock = 128;

enum class Finish { Keep, Divide, Reciprocal };

struct SolveForm {
    std::size_t mOrder;  // rows of X, the order of A
    std::size_t mCols;   // columns of X
    bool mReverse;       // reference goes from the last row up
    bool mTransposed;    // row r's factor from row k is A(k, r), else A(r, k)
    bool mSkipZeroRow;   // a zero sum skips its row's division and terms
    bool mSkipZeroFactor;
    Finish mFinish;
    double const* mA;
    std::size_t mLda;
    double* mX;
    std::size_t mLdx;
};

// One of the solve's leaves, kLeafColumns columns at a time, in reference's loops: each row
// finished (mFinish[t] divides or multiplies), then its terms to the rows after it.
struct SolveLeaf {
    std::size_t mSize;
    double* mX;  // column 0 of X; the leaf's row t is mRow[t]
    std::size_t mLdx;
    double* mDone;  // the leaf's row t negated, at mDone[t + j * mLdd]
    std::size_t mLdd;
    double const* mActive;
    double* mDirty;
    std::size_t mJ0;
    std::size_t mJ1;
    bool mSkipZeroRow;
    bool mSkipZeroFactor;
    Finish mHow;
    std::size_t mRow[kLeaf];
    double mFinish[kLeaf];
    double mFactor[kLeaf][kLeaf];  // [from][to]
};

// Defined twice below: once for the baseline instruction set, once for AVX2's wider lanes
// (the same operations on each lane, so the same bits).
#define RMAT_SOLVE_LEAF(Name)                                                        \
    void Name(SolveLeaf const& vL) noexcept                                          \
    {                                                                                \
        for (std::size_t vGroup = vL.mJ0; vGroup < vL.mJ1; vGroup += kLeafColumns) { \
            std::size_t const vCount = std::min(kLeafColumns, vL.mJ1 - vGroup);      \
            double vX[kLeaf][kLeafColumns] = {};                                     \
            for (std::size_t vT = 0; vT < vL.mSize; ++vT) {                          \
                double const* const vFrom = vL.mX + vL.mRow[vT] + vGroup * vL.mLdx;  \
                for (std::size_t vC = 0; vC < vCount; ++vC) {                        \
                    vX[vT][vC] = vFrom[vC * vL.mLdx];                                \
                }                                                                    \
            }                                                                        \
            bool vDirty[kLeafColumns] = {};                                          \
            for (std::size_t vT = 0; vT < vL.mSize; ++vT) {                          \
                if (vL.mSkipZeroRow) {                                               \
                    for (std::size_t vC = 0; vC < vCount; ++vC) {                    \
                        vDirty[vC] = vDirty[vC] || vX[vT][vC] == 0.0;                \
                    }                                                                \
                }                                                                    \
                double const vBy = vL.mFinish[vT];                                   \
                if (vL.mHow == Finish::Divide) {                                     \
                    for (std::size_t vC = 0; vC < kLeafColumns; ++vC) {              \
                        vX[vT][vC] = vX[vT][vC] / vBy;                               \
                    }                                                                \
                } else if (vL.mHow == Finish::Reciprocal) {                          \
                    for (std::size_t vC = 0; vC < kLeafColumns; ++vC) {              \
                        vX[vT][vC] = vBy * vX[vT][vC];                               \
                    }                                                                \
                }                                                                    \
                for (std::size_t vU = vT + 1; vU < vL.mSize; ++vU) {                 \
                    double const vValue = vL.mFactor[vT][vU];                        \
                    if (vL.mSkipZeroFactor && vValue == 0.0) {                       \
                        continue;                                                    \
                    }                                                                \
                    for (std::size_t vC = 0; vC < kLeafColumns; ++vC) {              \
                        vX[vU][vC] = vX[vU][vC] - vX[vT][vC] * vValue;               \
                    }                                                                \
                }                                                                    \
            }                                                                        \
            for (std::size_t vC = 0; vC < vCount; ++vC) {                            \
                std::size_t const vJ = vGroup + vC;                                  \
                if (vL.mActive[vJ] == 0.0) {                                         \
                    continue;                                                        \
                }                                                                    \
                if (vDirty[vC]) {                                                    \
                    vL.mDirty[vJ] = 1.0;                                             \
                }                                                                    \
                for (std::size_t vT = 0; vT < vL.mSize; ++vT) {                      \
                    vL.mX[vL.mRow[vT] + vJ * vL.mLdx] = vX[vT][vC];                  \
                    vL.mDone[vT + vJ * vL.mLdd] = -vX[vT][vC];                       \
                }                                                                    \
            }                                                                        \
        }                                                                            \
    }

RMAT_SOLVE_LEAF(SolveLeafPlain)

}  // namespace
}  // namespace rmat_blas

#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace rmat_blas {
namespace {
RMAT_SOLVE_LEAF(SolveLeafAvx2)
}  // namespace
}  // namespace rmat_blas
RMAT_TARGET_END
#endif
#undef RMAT_SOLVE_LEAF

namespace rmat_blas {
namespace {

class Solver {
public:
    // vSpace holds SpaceFor(vForm) doubles.
    Solver(SolveForm const& vForm, double* vSpace) noexcept
        : mF(vForm), mLd(ApartLd(vForm.mOrder)), mDone(vSpace),
          mSave(mDone + Lines(mLd * mF.mCols)),
          mDirty(mSave + (mF.mSkipZeroRow ? Lines(kSolveBlock * mF.mCols) : 0)),
          mActive(mDirty + Lines(mF.mCols)), mFactors(mActive + Lines(mF.mCols)), mWide(WideLanes())
    {
        std::fill_n(mDirty, mF.mCols, 0.0);
        std::fill_n(mActive, mF.mCols, 1.0);
    }

    static std::size_t SpaceFor(SolveForm const& vForm) noexcept
    {
        std::size_t const vLd = ApartLd(vForm.mOrder);
        return Lines(vLd * vForm.mCols) +
               (vForm.mSkipZeroRow ? Lines(kSolveBlock * vForm.mCols) : 0) +
               Lines(vForm.mCols) * 2 + (InPlace(vForm) ? 0 : Lines(vLd * vForm.mOrder));
    }

    // Each slice of columns is solved as a task of its own, products and all: the columns
    // are independent, and small products shared among threads would leave most idle.
    // vBefore(j0, j1) and vAfter(j0, j1) are run on each slice before and after its solve.
    template <class Before, class After>
    void Run(Before const& vBefore, After const& vAfter) noexcept
    {
        LayFactors();
        std::size_t const vThreads = rmat_kernels::ThreadLimit();
        std::size_t const vWidth = std::max<std::size_t>(
            16, (mF.mCols / (3 * vThreads) + kLeafColumns - 1) / kLeafColumns * kLeafColumns);
        std::size_t const vSlices = (mF.mCols + vWidth - 1) / vWidth;
        if (mF.mOrder >= kSharedFrom) {
            RunShared(vBefore, vAfter, vWidth, vSlices);
            return;
        }
        EachColumn(mF.mOrder * mF.mOrder * vWidth / 2, vSlices, [&, vWidth](std::size_t vSlice) {
            std::size_t const vJ0 = vSlice * vWidth;
            std::size_t const vJ1 = std::min(mF.mCols, vJ0 + vWidth);
            vBefore(vJ0, vJ1);
            for (std::size_t vT0 = 0; vT0 < mF.mOrder; vT0 += kSolveBlock) {
                std::size_t const vT1 = std::min(mF.mOrder, vT0 + kSolveBlock);
                if (vT0 > 0) {
                    Terms(&F(FirstRow(vT0, vT1), 0), mLdf, vT0, vT1, 0, vT0, vJ0, vJ1);
                }
                if (mF.mSkipZeroRow) {
                    SaveBlock(vT0, vT1, vJ0, vJ1);
                }
                Diagonal(vT0, vT1, vJ0, vJ1);
                if (mF.mSkipZeroRow) {
                    RedoDirty(vT0, vT1, vJ0, vJ1);
                }
            }
            vAfter(vJ0, vJ1);
        });
    }

private:
    // From this order on, each slice would read all of A's triangle once for itself, and the
    // threads together would wait on memory: each block's terms from the blocks before it are
    // then one product over all columns, shared among threads by the kernels, and only the
    // block's own rows are solved slice by slice.
    static constexpr std::size_t kSharedFrom = 4 * kSolveBlock;

    template <class Before, class After>
    void RunShared(Before const& vBefore, After const& vAfter, std::size_t vWidth,
                   std::size_t vSlices) noexcept
    {
        std::size_t const vPass = mF.mOrder * vWidth;
        EachColumn(vPass, vSlices, [&, vWidth](std::size_t vSlice) {
            std::size_t const vJ0 = vSlice * vWidth;
            vBefore(vJ0, std::min(mF.mCols, vJ0 + vWidth));
        });
        for (std::size_t vT0 = 0; vT0 < mF.mOrder; vT0 += kSolveBlock) {
            std::size_t const vT1 = std::min(mF.mOrder, vT0 + kSolveBlock);
            if (vT0 > 0) {
                Terms(&F(FirstRow(vT0, vT1), 0), mLdf, vT0, vT1, 0, vT0, 0, mF.mCols);
            }
            std::size_t const vWork = (vT1 - vT0) * (vT1 - vT0) * vWidth;
            EachColumn(vWork, vSlices, [&, vWidth, vT0, vT1](std::size_t vSlice) {
                std::size_t const vJ0 = vSlice * vWidth;
                std::size_t const vJ1 = std::min(mF.mCols, vJ0 + vWidth);
                if (mF.mSkipZeroRow) {
                    SaveBlock(vT0, vT1, vJ0, vJ1);
                }
                Diagonal(vT0, vT1, vJ0, vJ1);
                if (mF.mSkipZeroRow) {
                    RedoDirty(vT0, vT1, vJ0, vJ1);
                }
            });
        }
        EachColumn(vPass, vSlices, [&, vWidth](std::size_t vSlice) {
            std::size_t const vJ0 = vSlice * vWidth;
            vAfter(vJ0, std::min(mF.mCols, vJ0 + vWidth));
        });
    }

    // A itself serves as the factors where they need neither reordering nor transposing, and
    // its columns do not alias (see ApartLd).
    static bool InPlace(SolveForm const& vForm) noexcept
    {
        return !vForm.mReverse && !vForm.mTransposed && !Aliased(vForm.mLda);
    }
    std::size_t Row(std::size_t vT) const noexcept { return mF.mReverse ? mF.mOrder - 1 - vT : vT; }
    // The first row, in storage, of the rows [vT0, vT1) of reference's order.
    std::size_t FirstRow(std::size_t vT0, std::size_t vT1) const noexcept
    {
        return mF.mReverse ? mF.mOrder - vT1 : vT0;
    }
    double Factor(std::size_t vRow, std::size_t vFrom) const noexcept
    {
        return mF.mTransposed ? mF.mA[Offset(vFrom, vRow, mF.mLda)]
                              : mF.mA[Offset(vRow, vFrom, mF.mLda)];
    }
    // Storage row vRow's factor from row vT of reference's order.
    double const& F(std::size_t vRow, std::size_t vT) const noexcept
    {
        return mFactorsAt[Offset(vRow, vT, mLdf)];
    }
    double& X(std::size_t vRow, std::size_t vCol) const noexcept
    {
        return mF.mX[Offset(vRow, vCol, mF.mLdx)];
    }
    bool Active(std::size_t vJ) const noexcept { return mActive[vJ] != 0.0; }
    // Finished row vT of reference's order, negated, so that its terms are added.
    double& Done(std::size_t vT, std::size_t vCol) const noexcept
    {
        return mDone[Offset(vT, vCol, mLd)];
    }

    // Every row's factors from the rows before it, by storage row down and reference's order
    // across, so that each product's factors are a block of them.
    void LayFactors() noexcept
    {
        if (InPlace(mF)) {
            mFactorsAt = mF.mA;
            mLdf = mF.mLda;
            return;
        }
        mFactorsAt = mFactors;
        mLdf = mLd;
        double* const vTo = mFactors;
        EachColumn(8 * mF.mOrder, mF.mOrder, [this, vTo](std::size_t vT) {
            std::size_t const vK = Row(vT);
            double* const vColumn = vTo + Offset(0, vT, mLd);
            std::size_t const vFrom = mF.mReverse ? 0 : vK + 1;
            std::size_t const vEnd = mF.mReverse ? vK : mF.mOrder;
            for (std::size_t vR = vFrom; vR < vEnd; ++vR) {
                vColumn[vR] = Factor(vR, vK);
            }
        });
    }

    void SaveBlock(std::size_t vT0, std::size_t vT1, std::size_t vJ0, std::size_t vJ1) noexcept
    {
        std::size_t const vRows = vT1 - vT0;
        std::size_t const vFirst = FirstRow(vT0, vT1);
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            std::copy_n(&X(vFirst, vJ), vRows, mSave + Offset(0, vJ, kSolveBlock));
        }
    }

    // Columns whose sum came out zero in the block: back to what they held before it, the
    // rows after it given their terms from the rows before it (none of which was skipped),
    // then reference's loop over every row from the block on. They take no part after.
    void RedoDirty(std::size_t vT0, std::size_t vT1, std::size_t vJ0, std::size_t vJ1) noexcept
    {
        std::size_t const vRows = vT1 - vT0;
        std::size_t const vFirst = FirstRow(vT0, vT1);
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            if (mDirty[vJ] == 0.0 || !Active(vJ)) {
                continue;
            }
            std::copy_n(mSave + Offset(0, vJ, kSolveBlock), vRows, &X(vFirst, vJ));
            for (std::size_t vT = 0; vT < vT0; ++vT) {
                std::size_t const vK = Row(vT);
                double const vXk = X(vK, vJ);
                for (std::size_t vU = vT1; vU < mF.mOrder; ++vU) {
                    std::size_t const vR = Row(vU);
                    X(vR, vJ) = X(vR, vJ) - vXk * Factor(vR, vK);
                }
            }
            for (std::size_t vT = vT0; vT < mF.mOrder; ++vT) {
                std::size_t const vK = Row(vT);
                if (X(vK, vJ) == 0.0) {
                    continue;
                }
                if (mF.mFinish == Finish::Divide) {
                    X(vK, vJ) = X(vK, vJ) / mF.mA[Offset(vK, vK, mF.mLda)];
                }
                double const vXk = X(vK, vJ);
                for (std::size_t vU = vT + 1; vU < mF.mOrder; ++vU) {
                    std::size_t const vR = Row(vU);
                    X(vR, vJ) = X(vR, vJ) - vXk * Factor(vR, vK);
                }
            }
            mActive[vJ] = 0.0;
            mDirty[vJ] = 0.0;
        }
    }

    // Rows [vT0, vT1) of the current block, columns [vJ0, vJ1), with their terms from each
    // other: halves, the first half's terms to the second in a product between them.
    void Diagonal(std::size_t vT0, std::size_t vT1, std::size_t vJ0, std::size_t vJ1) noexcept
    {
        if (vT1 - vT0 <= kLeaf) {
            Leaf(vT0, vT1, vJ0, vJ1);
            return;
        }
        std::size_t const vMid = vT0 + ((vT1 - vT0) / 2 + kLeaf - 1) / kLeaf * kLeaf;
        Diagonal(vT0, vMid, vJ0, vJ1);
        Terms(&F(FirstRow(vMid, vT1), vT0), mLdf, vMid, vT1, vT0, vMid, vJ0, vJ1);
        Diagonal(vMid, vT1, vJ0, vJ1);
    }

    // Rows [vT0, vT1) in reference's loops, kLeafColumns columns at a time.
    void Leaf(std::size_t vT0, std::size_t vT1, std::size_t vJ0, std::size_t vJ1) noexcept
    {
        SolveLeaf vL;
        double(&vFactor)[kLeaf][kLeaf] = vL.mFactor;
        double(&vFinish)[kLeaf] = vL.mFinish;
        bool vAnyZero = false;
        std::size_t const vSize = vT1 - vT0;
        for (std::size_t vT = 0; vT < vSize; ++vT) {
            std::size_t const vK = Row(vT0 + vT);
            for (std::size_t vU = vT + 1; vU < vSize; ++vU) {
                double const vValue = Factor(Row(vT0 + vU), vK);
                vFactor[vT][vU] = vValue;
                vAnyZero = vAnyZero || vValue == 0.0;
            }
            double const vDiagonal = mF.mA[Offset(vK, vK, mF.mLda)];
            vFinish[vT] = mF.mFinish == Finish::Reciprocal ? 1.0 / vDiagonal
                          : mF.mFinish == Finish::Divide   ? vDiagonal
                                                           : 1.0;
        }
        vL.mSkipZeroFactor = mF.mSkipZeroFactor && vAnyZero;
        vL.mSize = vSize;
        vL.mX = mF.mX;
        vL.mLdx = mF.mLdx;
        vL.mDone = mDone + vT0;
        vL.mLdd = mLd;
        vL.mActive = mActive;
        vL.mDirty = mDirty;
        vL.mJ0 = vJ0;
        vL.mJ1 = vJ1;
        vL.mSkipZeroRow = mF.mSkipZeroRow;
        vL.mHow = mF.mFinish;
        for (std::size_t vT = 0; vT < vSize; ++vT) {
            vL.mRow[vT] = Row(vT0 + vT);
        }
#if defined(RMAT_KERNELS_AVX2)
        if (mWide) {
            SolveLeafAvx2(vL);
            return;
        }
#endif
        SolveLeafPlain(vL);
    }

    // Rows [vT0, vT1) (at most a block), columns [vJ0, vJ1), get their terms from rows
    // [vK0, vK1), whose factors are vAop's columns (storage rows down, the rows of terms
    // across).
    void Terms(double const* vAop, std::size_t vLdAop, std::size_t vT0, std::size_t vT1,
               std::size_t vK0, std::size_t vK1, std::size_t vJ0, std::size_t vJ1) noexcept
    {
        std::size_t const vRows = vT1 - vT0;
        std::size_t const vDepth = vK1 - vK0;
        std::size_t const vFirst = FirstRow(vT0, vT1);
        bool vCarefulRow[kSolveBlock] = {};
        bool vAnyCareful = false;
        if (mF.mSkipZeroFactor) {
            for (std::size_t vI = 0; vI < vRows; ++vI) {
                bool vZero = false;
                for (std::size_t vKk = 0; vKk < vDepth; ++vKk) {
                    vZero = vZero || vAop[Offset(vI, vKk, vLdAop)] == 0.0;
                }
                vCarefulRow[vI] = vZero;
                vAnyCareful = vAnyCareful || vZero;
            }
        }
        // Products over the runs of rows without a zero factor and of columns still taking
        // part.
        for (std::size_t vI0 = 0; vI0 < vRows;) {
            if (vCarefulRow[vI0]) {
                ++vI0;
                continue;
            }
            std::size_t vI1 = vI0 + 1;
            while (vI1 < vRows && !vCarefulRow[vI1]) {
                ++vI1;
            }
            for (std::size_t vC0 = vJ0; vC0 < vJ1;) {
                if (!Active(vC0)) {
                    ++vC0;
                    continue;
                }
                std::size_t vC1 = vC0 + 1;
                while (vC1 < vJ1 && Active(vC1)) {
                    ++vC1;
                }
                rmat_kernels::ProductStrided(rmat_kernels::Start::FromC, vAop + vI0, vLdAop,
                                             &Done(vK0, vC0), mLd, &X(vFirst + vI0, vC0), mF.mLdx,
                                             vI1 - vI0, vDepth, vC1 - vC0);
                vC0 = vC1;
            }
            vI0 = vI1;
        }
        if (!vAnyCareful) {
            return;
        }
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            if (!vCarefulRow[vI]) {
                continue;
            }
            for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
                if (!Active(vJ)) {
                    continue;
                }
                double vSum = X(vFirst + vI, vJ);
                for (std::size_t vKk = 0; vKk < vDepth; ++vKk) {
                    double const vValue = vAop[Offset(vI, vKk, vLdAop)];
                    if (vValue != 0.0) {
                        vSum = vSum + Done(vK0 + vKk, vJ) * vValue;
                    }
                }
                X(vFirst + vI, vJ) = vSum;
            }
        }
    }

    SolveForm mF;
    std::size_t mLd;  // of the copies: the finished rows, and the factors when not A itself
    double const* mFactorsAt = nullptr;  // mFactors, or A itself
    std::size_t mLdf = 0;
    double* mDone = nullptr;
    double* mSave = nullptr;
    double* mDirty = nullptr;
    double* mActive = nullptr;
    double* mFactors = nullptr;  // see LayFactors
    bool mWide = false;
};

// L T L and R N L: each row of X (B's rows on the left, its columns on the right) finished
// from the last up, its terms from the rows after it in ascending order, the nearest first.
// No product serves; each element's sum is reference's dot, kept in a register, for
// kDotColumns columns of X at once, their rows packed side by side so that each term is one
// load per lane. The columns are independent, so each slice of them is a task of its own.
constexpr std::size_t kDotColumns = 16;

// One slice's rows, packed: row r of X at mPanel + r * kDotColumns.
struct DotPanel {
    double* mPanel;
    std::size_t mOrder;
    double const* mA;
    std::size_t mLda;
    double mAlpha;
    bool mScale;     // the start is alpha times X
    bool mSkipZero;  // a zero factor skips its term
    bool mUnit;
    bool mDivide;  // by the diagonal, else times its reciprocal
};

// The solve of one panel, defined twice below: once for the baseline instruction set, once
// for AVX2's wider lanes (the same operations on each lane, so the same bits).
#define RMAT_DOT_PANEL_SOLVE(Name)                                            \
    void Name(DotPanel const& vP) noexcept                                    \
    {                                                                         \
        for (std::size_t vStep = 0; vStep < vP.mOrder; ++vStep) {             \
            std::size_t const vR = vP.mOrder - 1 - vStep;                     \
            double* const vRow = vP.mPanel + vR * kDotColumns;                \
            double vSum[kDotColumns];                                         \
            for (std::size_t vCol = 0; vCol < kDotColumns; ++vCol) {          \
                vSum[vCol] = vP.mScale ? vP.mAlpha * vRow[vCol] : vRow[vCol]; \
            }                                                                 \
            double const* const vFactors = vP.mA + Offset(0, vR, vP.mLda);    \
            for (std::size_t vK = vR + 1; vK < vP.mOrder; ++vK) {             \
                double const vFactor = vFactors[vK];                          \
                if (vP.mSkipZero && vFactor == 0.0) {                         \
                    continue;                                                 \
                }                                                             \
                double const* const vFrom = vP.mPanel + vK * kDotColumns;     \
                for (std::size_t vCol = 0; vCol < kDotColumns; ++vCol) {      \
                    vSum[vCol] = vSum[vCol] - vFactor * vFrom[vCol];          \
                }                                                             \
            }                                                                 \
            if (!vP.mUnit && vP.mDivide) {                                    \
                double const vDiagonal = vFactors[vR];                        \
                for (std::size_t vCol = 0; vCol < kDotColumns; ++vCol) {      \
                    vSum[vCol] = vSum[vCol] / vDiagonal;                      \
                }                                                             \
            } else if (!vP.mUnit) {                                           \
                double const vBy = 1.0 / vFactors[vR];                        \
                for (std::size_t vCol = 0; vCol < kDotColumns; ++vCol) {      \
                    vSum[vCol] = vBy * vSum[vCol];                            \
                }                                                             \
            }                                                                 \
            for (std::size_t vCol = 0; vCol < kDotColumns; ++vCol) {          \
                vRow[vCol] = vSum[vCol];                                      \
            }                                                                 \
        }                                                                     \
    }

RMAT_DOT_PANEL_SOLVE(SolvePanelPlain)

}  // namespace
}  // namespace rmat_blas

#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace rmat_blas {
namespace {
RMAT_DOT_PANEL_SOLVE(SolvePanelAvx2)
}  // namespace
}  // namespace rmat_blas
RMAT_TARGET_END
#endif
#undef RMAT_DOT_PANEL_SOLVE

namespace rmat_blas {
namespace {

bool DotTrsm(TriangularCall const& vCall) noexcept
{
    std::size_t const vOrder = vCall.mLeft ? vCall.mM : vCall.mN;
    std::size_t const vCols = vCall.mLeft ? vCall.mN : vCall.mM;
    std::size_t const vGroups = (vCols + kDotColumns - 1) / kDotColumns;
    double* const vPanels = ThreadScratch().Get(vGroups * Lines(vOrder * kDotColumns));
    if (vPanels == nullptr) {
        return false;
    }
    std::size_t const vPanelSize = Lines(vOrder * kDotColumns);
    TriangularCall const vC = vCall;
    bool const vWide = WideLanes();
    EachColumn(vOrder * vOrder / 2, vGroups, [=](std::size_t vGroup) {
        double* const vPanel = vPanels + vGroup * vPanelSize;
        std::size_t const vJ0 = vGroup * kDotColumns;
        std::size_t const vCount = std::min(kDotColumns, vCols - vJ0);
        // X's element (r, c) of the slice: B(r, j) on the left, B(j, r) on the right.
        auto vB = [&](std::size_t vR, std::size_t vCol) -> double& {
            return vC.mLeft ? vC.mB[Offset(vR, vJ0 + vCol, vC.mLdb)]
                            : vC.mB[Offset(vJ0 + vCol, vR, vC.mLdb)];
        };
        for (std::size_t vR = 0; vR < vOrder; ++vR) {
            double* const vRow = vPanel + vR * kDotColumns;
            for (std::size_t vCol = 0; vCol < kDotColumns; ++vCol) {
                vRow[vCol] = vCol < vCount ? vB(vR, vCol) : 0.0;
            }
        }
        // Left, reference scales by alpha always; right, only where alpha != 1: the same bits.
        DotPanel const vP = {vPanel,           vOrder,    vC.mA,    vC.mLda, vC.mAlpha,
                             vC.mAlpha != 1.0, !vC.mLeft, vC.mUnit, vC.mLeft};
#if defined(RMAT_KERNELS_AVX2)
        if (vWide) {
            SolvePanelAvx2(vP);
        } else {
            SolvePanelPlain(vP);
        }
#else
        (void)vWide;
        SolvePanelPlain(vP);
#endif
        for (std::size_t vR = 0; vR < vOrder; ++vR) {
            double const* const vRow = vPanel + vR * kDotColumns;
            for (std::size_t vCol = 0; vCol < vCount; ++vCol) {
                vB(vR, vCol) = vRow[vCol];
            }
        }
    });
    return true;
}

// dtrsm over the kernels where its form allows it; false (and B untouched) where it does not
// or no space can be had.
bool FastTrsm(TriangularCall const& vCall) noexcept
{
    bool const vNoTrans = !vCall.mTrans;
    std::size_t const vOrder = vCall.mLeft ? vCall.mM : vCall.mN;
    std::size_t const vCols = vCall.mLeft ? vCall.mN : vCall.mM;
    if (vOrder < 2 * kLeaf || vCols < 4) {
        return false;
    }
    if ((vCall.mLeft && vCall.mTrans && !vCall.mUpper) ||
        (!vCall.mLeft && vNoTrans && !vCall.mUpper)) {
        return DotTrsm(vCall);
    }
    Finish vFinish = Finish::Keep;
    if (!vCall.mUnit) {
        vFinish = vCall.mLeft ? Finish::Divide : Finish::Reciprocal;
    }
    SolveForm vForm = {vOrder,
                       vCols,
                       vCall.mLeft ? vNoTrans && vCall.mUpper : vCall.mTrans && vCall.mUpper,
                       vCall.mLeft ? vCall.mTrans : vNoTrans,
                       vCall.mLeft && vNoTrans,
                       !vCall.mLeft,
                       vFinish,
                       vCall.mA,
                       vCall.mLda,
                       vCall.mB,
                       vCall.mLdb};
    std::size_t const vTransposeSize = vCall.mLeft ? 0 : Lines(vOrder * vCols);
    std::size_t const vNeed = vTransposeSize + Solver::SpaceFor(vForm);
    double* const vSpace = vNeed <= kMostSpace ? ThreadScratch().Get(vNeed) : nullptr;
    if (vSpace == nullptr) {
        return false;
    }
    double const vAlpha = vCall.mAlpha;
    auto vScale = [vAlpha, vOrder](double* vX, std::size_t vLdx, std::size_t vJ0, std::size_t vJ1) {
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            double* const vColumn = vX + Offset(0, vJ, vLdx);
            for (std::size_t vR = 0; vR < vOrder; ++vR) {
                vColumn[vR] = vAlpha * vColumn[vR];
            }
        }
    };
    if (vCall.mLeft) {
        // Left untransposed scales where alpha != 1, transposed always: the same bits.
        auto vBefore = [&](std::size_t vJ0, std::size_t vJ1) {
            if (vAlpha != 1.0) {
                vScale(vCall.mB, vCall.mLdb, vJ0, vJ1);
            }
        };
        Solver(vForm, vSpace + vTransposeSize).Run(vBefore, [](std::size_t, std::size_t) {});
        return true;
    }
    // X is B's transpose, n x m: its rows are B's columns, each slice's copied in and back.
    vForm.mX = vSpace;
    vForm.mLdx = vOrder;
    auto vBefore = [&](std::size_t vJ0, std::size_t vJ1) {
        rmat_kernels::TransposeStrided(vCall.mB + vJ0, vCall.mLdb, vSpace + Offset(0, vJ0, vOrder),
                                       vOrder, vJ1 - vJ0, vOrder);
        if (vNoTrans && vAlpha != 1.0) {
            vScale(vSpace, vOrder, vJ0, vJ1);
        }
    };
    // Transposed, alpha comes after each column's terms to the others.
    auto vAfter = [&](std::size_t vJ0, std::size_t vJ1) {
        if (!vNoTrans && vAlpha != 1.0) {
            vScale(vSpace, vOrder, vJ0, vJ1);
        }
        rmat_kernels::TransposeStrided(vSpace + Offset(0, vJ0, vOrder), vOrder, vCall.mB + vJ0,
                                       vCall.mLdb, vOrder, vJ1 - vJ0);
    };
    Solver(vForm, vSpace + vTransposeSize).Run(vBefore, vAfter);
    return true;
}

// ---- dtrmm over the kernels ----------------------------------------------------------------
//
// Every dtrmm form is one product: each row of X (B, or B's transpose on the right) becomes a
// start of its own (itself scaled) plus terms factor * source over the rows on one side of it,
// in one order, the sources all B's values as they were on entry. The sources are copied once,
// in the order the terms take them, and the factors laid out once beside them, so that any
// block of terms is a block of both. The rows are then halved again and again: each half gets
// the terms from the other half's rows in one product, before or after the terms from its own
// rows as reference orders them, down to blocks small enough for plain loops.
//
// Reference skips a term whose source is zero (on the left, untransposed: the element keeps its
// value too) or whose factor from A is zero (on the right). A column of B with a zero of the
// first kind is left to reference's loop; rows of a product with a zero factor are summed in
// plain loops.

// One of dtrmm's leaves, kLeafColumns columns at a time: row i of the leaf adds mFactor[i][n]
// times the leaf's source row mFrom[i][n], for n < mCount[i], in that order.
struct TermsLeaf {
    std::size_t mSize;
    double* mX;  // the leaf's first row
    std::size_t mLdx;
    double const* mSources;  // row i of the leaf's sources at mSources + mSourceRow[i]
    std::size_t mLds;
    double const* mActive;  // columns whose results are stored
    std::size_t mJ0;
    std::size_t mJ1;
    std::size_t mSourceRow[kLeaf];
    std::size_t mCount[kLeaf];
    std::size_t mFrom[kLeaf][kLeaf];
    double mFactor[kLeaf][kLeaf];
};

// Defined twice below, as the panels are.
#define RMAT_TERMS_LEAF(Name)                                                                   \
    void Name(TermsLeaf const& vL) noexcept                                                     \
    {                                                                                           \
        for (std::size_t vGroup = vL.mJ0; vGroup < vL.mJ1; vGroup += kLeafColumns) {            \
            std::size_t const vCount = std::min(kLeafColumns, vL.mJ1 - vGroup);                 \
            double vX[kLeaf][kLeafColumns] = {};                                                \
            double vSource[kLeaf][kLeafColumns] = {};                                           \
            for (std::size_t vI = 0; vI < vL.mSize; ++vI) {                                     \
                double const* const vFrom = vL.mSources + vL.mSourceRow[vI] + vGroup * vL.mLds; \
                double const* const vOwn = vL.mX + vI + vGroup * vL.mLdx;                       \
                for (std::size_t vC = 0; vC < vCount; ++vC) {                                   \
                    vX[vI][vC] = vOwn[vC * vL.mLdx];                                            \
                    vSource[vI][vC] = vFrom[vC * vL.mLds];                                      \
                }                                                                               \
            }                                                                                   \
            for (std::size_t vI = 0; vI < vL.mSize; ++vI) {                                     \
                for (std::size_t vN = 0; vN < vL.mCount[vI]; ++vN) {                            \
                    double const vFactor = vL.mFactor[vI][vN];                                  \
                    double const* const vS = &vSource[vL.mFrom[vI][vN]][0];                     \
                    for (std::size_t vC = 0; vC < kLeafColumns; ++vC) {                         \
                        vX[vI][vC] = vX[vI][vC] + vFactor * vS[vC];                             \
                    }                                                                           \
                }                                                                               \
            }                                                                                   \
            for (std::size_t vC = 0; vC < vCount; ++vC) {                                       \
                if (vL.mActive[vGroup + vC] == 0.0) {                                           \
                    continue;                                                                   \
                }                                                                               \
                double* const vOwn = vL.mX + (vGroup + vC) * vL.mLdx;                           \
                for (std::size_t vI = 0; vI < vL.mSize; ++vI) {                                 \
                    vOwn[vI] = vX[vI][vC];                                                      \
                }                                                                               \
            }                                                                                   \
        }                                                                                       \
    }

RMAT_TERMS_LEAF(TermsLeafPlain)

}  // namespace
}  // namespace rmat_blas

#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace rmat_blas {
namespace {
RMAT_TERMS_LEAF(TermsLeafAvx2)
}  // namespace
}  // namespace rmat_blas
RMAT_TARGET_END
#endif
#undef RMAT_TERMS_LEAF

namespace rmat_blas {
namespace {

struct MultiplyForm {
    std::size_t mOrder;  // rows of X, the order of A
    std::size_t mCols;   // columns of X
    bool mAfter;         // row r's terms come from the rows after it, else those before it
    bool mDescending;    // in descending row order, else ascending
    bool mTransposed;    // row r's factor from row k is A(k, r), else A(r, k)
    bool mSkipZeroSource;
    bool mSkipZeroFactor;
    double const* mA;
    std::size_t mLda;
    double* mX;
    std::size_t mLdx;
};

class Multiplier {
public:
    Multiplier(MultiplyForm const& vForm, double* vSpace) noexcept
        : mF(vForm), mLd(ApartLd(vForm.mOrder)), mFactors(vSpace),
          mSources(mFactors + Lines(mLd * mF.mOrder)), mActive(mSources + Lines(mLd * mF.mCols)),
          mCareful(mActive + Lines(mF.mCols)),
          mZeroIn(mCareful + Lines(mF.mOrder) *
                                 ((mF.mCols + SliceWidth(mF.mCols) - 1) / SliceWidth(mF.mCols))),
          mStarts(mZeroIn + Lines(mF.mOrder)), mWide(WideLanes())
    {
    }

    static std::size_t SpaceFor(MultiplyForm const& vForm) noexcept
    {
        std::size_t const vWidth = SliceWidth(vForm.mCols);
        std::size_t const vSlices = (vForm.mCols + vWidth - 1) / vWidth;
        std::size_t const vLd = ApartLd(vForm.mOrder);
        return Lines(vLd * vForm.mOrder) + Lines(vLd * vForm.mCols) + Lines(vForm.mCols) +
               Lines(vForm.mOrder) * (2 + vSlices);
    }

    // vFactorScale multiplies each factor (rounded once, as reference forms them), or is 1;
    // vSourceScale the same for the sources. Columns whose sources hold a zero where those
    // skip are marked and left alone.
    void Lay(double vFactorScale, double vSourceScale) noexcept
    {
        std::size_t const vOrder = mF.mOrder;
        double* const vFactors = mFactors;
        double const* const vA = mF.mA;
        std::size_t const vLda = mF.mLda;
        bool const vTransposed = mF.mTransposed;
        bool const vAfter = mF.mAfter;
        bool const vDescending = mF.mDescending;
        double* const vZeroIn = mZeroIn;
        // In ascending order, untransposed and unscaled, the factors are A's own elements,
        // unless A's columns alias (see ApartLd).
        bool const vInPlace = !vTransposed && !vDescending && vFactorScale == 1.0 && !Aliased(vLda);
        std::size_t const vLd = mLd;
        mFactorsAt = vInPlace ? vA : vFactors;
        mLdf = vInPlace ? vLda : vLd;
        if (vInPlace && !mF.mSkipZeroFactor) {
            mSourceScale = vSourceScale;
            return;
        }
        EachColumn(8 * vOrder, vOrder, [=](std::size_t vQ) {
            std::size_t const vK = vDescending ? vOrder - 1 - vQ : vQ;
            double* const vColumn = vFactors + Offset(0, vQ, vLd);
            std::size_t const vFrom = vAfter ? 0 : vK + 1;
            std::size_t const vTo = vAfter ? vK : vOrder;
            bool vZero = false;
            for (std::size_t vR = vFrom; vR < vTo; ++vR) {
                double const vFactor =
                    vTransposed ? vA[Offset(vK, vR, vLda)] : vA[Offset(vR, vK, vLda)];
                vZero = vZero || vFactor == 0.0;
                if (!vInPlace) {
                    vColumn[vR] = vFactorScale == 1.0 ? vFactor : vFactorScale * vFactor;
                }
            }
            vZeroIn[vQ] = vZero ? 1.0 : 0.0;
        });
        mSourceScale = vSourceScale;
    }

    // The sources of columns [vJ0, vJ1), each slice's own (see Run).
    void LaySources(std::size_t vJ0, std::size_t vJ1) noexcept
    {
        // Locals, so that the stores are not taken to reach them.
        std::size_t const vOrder = mF.mOrder;
        bool const vDescending = mF.mDescending;
        double const vScale = mSourceScale;
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            double const* const vFrom = mF.mX + Offset(0, vJ, mF.mLdx);
            double* const vTo = mSources + Offset(0, vJ, mLd);
            bool vZero = false;
            if (vDescending) {
                for (std::size_t vQ = 0; vQ < vOrder; ++vQ) {
                    double const vSource = vFrom[vOrder - 1 - vQ];
                    vZero = vZero || vSource == 0.0;
                    vTo[vQ] = vScale * vSource;
                }
            } else {
                for (std::size_t vQ = 0; vQ < vOrder; ++vQ) {
                    double const vSource = vFrom[vQ];
                    vZero = vZero || vSource == 0.0;
                    vTo[vQ] = vScale * vSource;
                }
            }
            mActive[vJ] = mF.mSkipZeroSource && vZero ? 0.0 : 1.0;
        }
    }

    bool Active(std::size_t vJ) const noexcept { return mActive[vJ] != 0.0; }

    // Room for a value per row, for the caller's own use before Run.
    double* RowValues() const noexcept { return mStarts; }

    // Each slice of columns is a task of its own, products and all: the columns are
    // independent, and small products shared among threads would leave most of them idle.
    // vLoad(j0, j1) is run on each slice first (before its sources are copied), vBefore(j0,
    // j1) before its terms and vAfter(j0, j1) after them.
    template <class Load, class Before, class After>
    void Run(Load const& vLoad, Before const& vBefore, After const& vAfter) noexcept
    {
        std::size_t const vWidth = SliceWidth(mF.mCols);
        std::size_t const vSlices = (mF.mCols + vWidth - 1) / vWidth;
        if (mF.mOrder >= kSharedFrom) {
            RunShared(vLoad, vBefore, vAfter, vWidth, vSlices);
            return;
        }
        EachColumn(mF.mOrder * mF.mOrder * vWidth / 2, vSlices, [&, vWidth](std::size_t vSlice) {
            std::size_t const vJ0 = vSlice * vWidth;
            std::size_t const vJ1 = std::min(mF.mCols, vJ0 + vWidth);
            double* const vCareful = mCareful + vSlice * Lines(mF.mOrder);
            vLoad(vJ0, vJ1);
            LaySources(vJ0, vJ1);
            vBefore(vJ0, vJ1);
            if (NearestFirst()) {
                SmallBlocks(vJ0, vJ1);
                Halves(0, mF.mOrder, vJ0, vJ1, vCareful);
            } else {
                Halves(0, mF.mOrder, vJ0, vJ1, vCareful);
                SmallBlocks(vJ0, vJ1);
            }
            vAfter(vJ0, vJ1);
        });
    }

    // From this order on, each slice would read all the factors once for itself, and the
    // threads together would wait on memory: the products between blocks are then over all
    // columns, shared among threads by the kernels, and only each block's own terms are taken
    // slice by slice.
    static constexpr std::size_t kSharedFrom = 1024;

    template <class Load, class Before, class After>
    void RunShared(Load const& vLoad, Before const& vBefore, After const& vAfter,
                   std::size_t vWidth, std::size_t vSlices) noexcept
    {
        auto vEach = [&](auto const& vStep) {
            EachColumn(mF.mOrder * mF.mOrder * vWidth / 2, vSlices, [&](std::size_t vSlice) {
                std::size_t const vJ0 = vSlice * vWidth;
                vStep(vJ0, std::min(mF.mCols, vJ0 + vWidth));
            });
        };
        vEach([&](std::size_t vJ0, std::size_t vJ1) {
            vLoad(vJ0, vJ1);
            LaySources(vJ0, vJ1);
            vBefore(vJ0, vJ1);
        });
        auto vSmall = [&](std::size_t vJ0, std::size_t vJ1) { SmallBlocks(vJ0, vJ1); };
        if (NearestFirst()) {
            vEach(vSmall);
            Halves(0, mF.mOrder, 0, mF.mCols, mCareful);
        } else {
            Halves(0, mF.mOrder, 0, mF.mCols, mCareful);
            vEach(vSmall);
        }
        vEach(vAfter);
    }

    // Columns of X in each slice: a few slices for each thread, so that a late one evens out.
    static std::size_t SliceWidth(std::size_t vCols) noexcept
    {
        std::size_t const vThreads = rmat_kernels::ThreadLimit();
        std::size_t const vWidth = (vCols / (3 * vThreads) + kLeafColumns - 1) / kLeafColumns;
        return std::max<std::size_t>(16, vWidth * kLeafColumns);
    }

private:
    std::size_t Q(std::size_t vK) const noexcept
    {
        return mF.mDescending ? mF.mOrder - 1 - vK : vK;
    }
    bool NearestFirst() const noexcept { return mF.mAfter != mF.mDescending; }
    bool FactorIsZero(std::size_t vR, std::size_t vK) const noexcept
    {
        return (mF.mTransposed ? mF.mA[Offset(vK, vR, mF.mLda)] : mF.mA[Offset(vR, vK, mF.mLda)]) ==
               0.0;
    }
    // Whether any factor from rows [vK0, vK1) is zero where zeros skip.
    bool AnyZeroFrom(std::size_t vK0, std::size_t vK1) const noexcept
    {
        if (!mF.mSkipZeroFactor) {
            return false;
        }
        for (std::size_t vK = vK0; vK < vK1; ++vK) {
            if (mZeroIn[Q(vK)] != 0.0) {
                return true;
            }
        }
        return false;
    }

    // The terms between rows of different blocks of kSmallBlock rows. A row's terms from its
    // nearest rows come first, or last, as reference orders them, so its own block's terms
    // (SmallBlocks) come before or after all of these.
    void Halves(std::size_t vR0, std::size_t vR1, std::size_t vJ0, std::size_t vJ1,
                double* vCareful) noexcept
    {
        if (vR1 - vR0 <= kSmallBlock) {
            return;
        }
        std::size_t const vMid =
            vR0 + ((vR1 - vR0) / 2 + kSmallBlock - 1) / kSmallBlock * kSmallBlock;
        std::size_t const vT0 = mF.mAfter ? vR0 : vMid;
        std::size_t const vT1 = mF.mAfter ? vMid : vR1;
        std::size_t const vK0 = mF.mAfter ? vMid : vR0;
        std::size_t const vK1 = mF.mAfter ? vR1 : vMid;
        if (NearestFirst()) {
            Halves(vT0, vT1, vJ0, vJ1, vCareful);
            Cross(vT0, vT1, vK0, vK1, vJ0, vJ1, vCareful);
        } else {
            Cross(vT0, vT1, vK0, vK1, vJ0, vJ1, vCareful);
            Halves(vT0, vT1, vJ0, vJ1, vCareful);
        }
        Halves(vK0, vK1, vJ0, vJ1, vCareful);
    }

    // Every block's terms among its own rows.
    void SmallBlocks(std::size_t vJ0, std::size_t vJ1) noexcept
    {
        double vCareful[kSmallBlock];
        for (std::size_t vR0 = 0; vR0 < mF.mOrder; vR0 += kSmallBlock) {
            Within(vR0, std::min(mF.mOrder, vR0 + kSmallBlock), vJ0, vJ1,
                   static_cast<double*>(vCareful));
        }
    }

    // The terms of rows [vR0, vR1) from each other, columns [vJ0, vJ1).
    void Within(std::size_t vR0, std::size_t vR1, std::size_t vJ0, std::size_t vJ1,
                double* vCareful) noexcept
    {
        if (vR1 - vR0 <= kLeaf) {
            Leaf(vR0, vR1, vJ0, vJ1);
            return;
        }
        std::size_t const vMid = vR0 + ((vR1 - vR0) / 2 + kLeaf - 1) / kLeaf * kLeaf;
        // The half whose terms reach into the other half.
        std::size_t const vT0 = mF.mAfter ? vR0 : vMid;
        std::size_t const vT1 = mF.mAfter ? vMid : vR1;
        std::size_t const vK0 = mF.mAfter ? vMid : vR0;
        std::size_t const vK1 = mF.mAfter ? vR1 : vMid;
        if (NearestFirst()) {
            Within(vT0, vT1, vJ0, vJ1, vCareful);
            Cross(vT0, vT1, vK0, vK1, vJ0, vJ1, vCareful);
        } else {
            Cross(vT0, vT1, vK0, vK1, vJ0, vJ1, vCareful);
            Within(vT0, vT1, vJ0, vJ1, vCareful);
        }
        Within(vK0, vK1, vJ0, vJ1, vCareful);
    }

    void Leaf(std::size_t vR0, std::size_t vR1, std::size_t vJ0, std::size_t vJ1) noexcept
    {
        TermsLeaf vL;
        vL.mSize = vR1 - vR0;
        vL.mX = mF.mX + Offset(vR0, 0, mF.mLdx);
        vL.mLdx = mF.mLdx;
        vL.mSources = mSources;
        vL.mLds = mLd;
        vL.mActive = mActive;
        vL.mJ0 = vJ0;
        vL.mJ1 = vJ1;
        bool const vSkipZero = AnyZeroFrom(vR0, vR1);
        for (std::size_t vI = 0; vI < vL.mSize; ++vI) {
            std::size_t const vR = vR0 + vI;
            vL.mSourceRow[vI] = Q(vR);
            std::size_t const vFrom = mF.mAfter ? vR + 1 : vR0;
            std::size_t const vTo = mF.mAfter ? vR1 : vR;
            std::size_t vCount = 0;
            for (std::size_t vStep = 0; vStep < vTo - vFrom; ++vStep) {
                std::size_t const vK = mF.mDescending ? vTo - 1 - vStep : vFrom + vStep;
                if (vSkipZero && FactorIsZero(vR, vK)) {
                    continue;
                }
                vL.mFactor[vI][vCount] = mFactorsAt[Offset(vR, Q(vK), mLdf)];
                vL.mFrom[vI][vCount] = vK - vR0;
                ++vCount;
            }
            vL.mCount[vI] = vCount;
        }
#if defined(RMAT_KERNELS_AVX2)
        if (mWide) {
            TermsLeafAvx2(vL);
            return;
        }
#endif
        TermsLeafPlain(vL);
    }

    // Rows [vT0, vT1), columns [vJ0, vJ1), get their terms from rows [vK0, vK1); vCareful
    // has room for a flag per row.
    void Cross(std::size_t vT0, std::size_t vT1, std::size_t vK0, std::size_t vK1, std::size_t vJ0,
               std::size_t vJ1, double* vCareful) noexcept
    {
        std::size_t const vRows = vT1 - vT0;
        std::size_t const vDepth = vK1 - vK0;
        std::size_t const vQ0 = mF.mDescending ? mF.mOrder - vK1 : vK0;
        double const* const vAop = mFactorsAt + Offset(vT0, vQ0, mLdf);
        bool vAnyCareful = false;
        if (AnyZeroFrom(vK0, vK1)) {
            for (std::size_t vI = 0; vI < vRows; ++vI) {
                bool vZero = false;
                for (std::size_t vK = vK0; vK < vK1; ++vK) {
                    vZero = vZero || FactorIsZero(vT0 + vI, vK);
                }
                vCareful[vI] = vZero ? 1.0 : 0.0;
                vAnyCareful = vAnyCareful || vZero;
            }
        }
        auto vIsCareful = [&](std::size_t vI) { return vAnyCareful && vCareful[vI] != 0.0; };
        for (std::size_t vI0 = 0; vI0 < vRows;) {
            if (vIsCareful(vI0)) {
                ++vI0;
                continue;
            }
            std::size_t vI1 = vI0 + 1;
            while (vI1 < vRows && !vIsCareful(vI1)) {
                ++vI1;
            }
            for (std::size_t vC0 = vJ0; vC0 < vJ1;) {
                if (!Active(vC0)) {
                    ++vC0;
                    continue;
                }
                std::size_t vC1 = vC0 + 1;
                while (vC1 < vJ1 && Active(vC1)) {
                    ++vC1;
                }
                rmat_kernels::ProductStrided(rmat_kernels::Start::FromC, vAop + vI0, mLdf,
                                             mSources + Offset(vQ0, vC0, mLd), mLd,
                                             mF.mX + Offset(vT0 + vI0, vC0, mF.mLdx), mF.mLdx,
                                             vI1 - vI0, vDepth, vC1 - vC0);
                vC0 = vC1;
            }
            vI0 = vI1;
        }
        if (!vAnyCareful) {
            return;
        }
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            if (!vIsCareful(vI)) {
                continue;
            }
            std::size_t const vR = vT0 + vI;
            for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
                if (!Active(vJ)) {
                    continue;
                }
                double vSum = mF.mX[Offset(vR, vJ, mF.mLdx)];
                for (std::size_t vKk = 0; vKk < vDepth; ++vKk) {
                    std::size_t const vQ = vQ0 + vKk;
                    std::size_t const vK = mF.mDescending ? mF.mOrder - 1 - vQ : vQ;
                    if (!FactorIsZero(vR, vK)) {
                        vSum =
                            vSum + mFactorsAt[Offset(vR, vQ, mLdf)] * mSources[Offset(vQ, vJ, mLd)];
                    }
                }
                mF.mX[Offset(vR, vJ, mF.mLdx)] = vSum;
            }
        }
    }

    MultiplyForm mF;
    std::size_t mLd;             // of the copies: the factors (when not A itself) and the sources
    double* mFactors = nullptr;  // (r, q): row r's factor for the q-th row in term order
    double const* mFactorsAt = nullptr;  // mFactors, or A itself
    std::size_t mLdf = 0;
    double* mSources = nullptr;  // row q: the q-th row in term order, as on entry
    double* mActive = nullptr;
    double* mCareful = nullptr;
    double* mZeroIn = nullptr;  // by term order: a zero among the factors from that row
    double* mStarts = nullptr;
    bool mWide = false;
    double mSourceScale = 1.0;
};

// ---- The right side at small orders ---------------------------------------------------------

// On the right each row of B is its own problem: its n results come from its n values alone.
// Up to this order (LAPACK's dlarfb multiplies by 32 x 32 triangles, its Cholesky solves with
// 64 x 64 ones) the rows go in blocks of kRowBlock, each block's values copied aside, and
// every column's result summed from the copy in registers, one lane per row, in reference's
// order. The general paths' transposed copies and halved leaves cost two to four times
// OpenBLAS's time there, most of it moving B.
constexpr std::size_t kRowOrderMost = 64;
constexpr std::size_t kRowBlock = 16;

// Every column's chain as reference computes it, the same for dtrmm and dtrsm: columns
// finished in the order mOrder, column j's value becoming mStart[j] * B(i, j), then plus
// mFactor[t] * X(i, mFrom[t]) for t in [mFirst[j], mFirst[j + 1]), then times mFinish[j]; that is
// X(i, j), stored as mAfter * X(i, j). dtrmm's sources are B's values as they came (mSolve
// false), dtrsm's the columns already solved, before mAfter. A term whose element of A is zero
// is left out, as reference skips it; a multiplication by 1 is reference's skipped scaling.
// dtrsm's subtraction of A * X is the addition of (-A) * X, the same rounding.
struct RightTerms {
    bool mSolve;
    std::size_t mN;
    double mAfter;
    std::size_t mOrder[kRowOrderMost];
    double mStart[kRowOrderMost];
    double mFinish[kRowOrderMost];
    std::size_t mFirst[kRowOrderMost + 1];
    std::size_t mFrom[kRowOrderMost * kRowOrderMost / 2];
    double mFactor[kRowOrderMost * kRowOrderMost / 2];
};

// Defined twice below, as the leaves are: the kRowBlock rows from vB (vRows of them real, the
// rest zeros that are never stored).
#define RMAT_RIGHT_ROWS(Name)                                                                 \
    void Name(RightTerms const& vT, double* vB, std::size_t vLdb, std::size_t vRows) noexcept \
    {                                                                                         \
        alignas(64) double vS[kRowOrderMost][kRowBlock];                                      \
        for (std::size_t vK = 0; vK < vT.mN; ++vK) {                                          \
            double const* const vFrom = vB + vK * vLdb;                                       \
            for (std::size_t vR = 0; vR < kRowBlock; ++vR) {                                  \
                vS[vK][vR] = vR < vRows ? vFrom[vR] : 0.0;                                    \
            }                                                                                 \
        }                                                                                     \
        for (std::size_t vStep = 0; vStep < vT.mN; ++vStep) {                                 \
            std::size_t const vJ = vT.mOrder[vStep];                                          \
            double vSum[kRowBlock];                                                           \
            double const vStart = vT.mStart[vJ];                                              \
            for (std::size_t vR = 0; vR < kRowBlock; ++vR) {                                  \
                vSum[vR] = vStart * vS[vJ][vR];                                               \
            }                                                                                 \
            for (std::size_t vT0 = vT.mFirst[vJ]; vT0 < vT.mFirst[vJ + 1]; ++vT0) {           \
                double const vFactor = vT.mFactor[vT0];                                       \
                double const* const vSource = &vS[vT.mFrom[vT0]][0];                          \
                for (std::size_t vR = 0; vR < kRowBlock; ++vR) {                              \
                    vSum[vR] = vSum[vR] + vFactor * vSource[vR];                              \
                }                                                                             \
            }                                                                                 \
            double const vFinish = vT.mFinish[vJ];                                            \
            double const vAfter = vT.mAfter;                                                  \
            double* const vTo = vB + vJ * vLdb;                                               \
            for (std::size_t vR = 0; vR < kRowBlock; ++vR) {                                  \
                double const vX = vFinish * vSum[vR];                                         \
                if (vT.mSolve) {                                                              \
                    vS[vJ][vR] = vX;                                                          \
                }                                                                             \
                if (vR < vRows) {                                                             \
                    vTo[vR] = vAfter * vX;                                                    \
                }                                                                             \
            }                                                                                 \
        }                                                                                     \
    }

RMAT_RIGHT_ROWS(RightRowsPlain)
#undef RMAT_RIGHT_ROWS

}  // namespace
}  // namespace rmat_blas

// The same in AVX2's lanes, written out: the compiler's own vectors for the plain loops built
// each source from scalar loads and ran at a third of these.
#if defined(RMAT_KERNELS_AVX2)
RMAT_TARGET_AVX2
namespace rmat_blas {
namespace {
void RightRowsAvx2(RightTerms const& vT, double* vB, std::size_t vLdb, std::size_t vRows) noexcept
{
    static_assert(kRowBlock == 16, "four vectors of four rows");
    alignas(32) double vS[kRowOrderMost][kRowBlock];
    for (std::size_t vK = 0; vK < vT.mN; ++vK) {
        double const* const vFrom = vB + vK * vLdb;
        for (std::size_t vR = 0; vR < kRowBlock; ++vR) {
            vS[vK][vR] = vR < vRows ? vFrom[vR] : 0.0;
        }
    }
    __m256d const vAfter = _mm256_set1_pd(vT.mAfter);
    for (std::size_t vStep = 0; vStep < vT.mN; ++vStep) {
        std::size_t const vJ = vT.mOrder[vStep];
        __m256d const vStart = _mm256_set1_pd(vT.mStart[vJ]);
        __m256d vSum0 = _mm256_mul_pd(vStart, _mm256_load_pd(&vS[vJ][0]));
        __m256d vSum1 = _mm256_mul_pd(vStart, _mm256_load_pd(&vS[vJ][4]));
        __m256d vSum2 = _mm256_mul_pd(vStart, _mm256_load_pd(&vS[vJ][8]));
        __m256d vSum3 = _mm256_mul_pd(vStart, _mm256_load_pd(&vS[vJ][12]));
        std::size_t const vEnd = vT.mFirst[vJ + 1];
        for (std::size_t vTerm = vT.mFirst[vJ]; vTerm < vEnd; ++vTerm) {
            __m256d const vFactor = _mm256_set1_pd(vT.mFactor[vTerm]);
            double const* const vSource = &vS[vT.mFrom[vTerm]][0];
            vSum0 = _mm256_add_pd(vSum0, _mm256_mul_pd(vFactor, _mm256_load_pd(vSource)));
            vSum1 = _mm256_add_pd(vSum1, _mm256_mul_pd(vFactor, _mm256_load_pd(vSource + 4)));
            vSum2 = _mm256_add_pd(vSum2, _mm256_mul_pd(vFactor, _mm256_load_pd(vSource + 8)));
            vSum3 = _mm256_add_pd(vSum3, _mm256_mul_pd(vFactor, _mm256_load_pd(vSource + 12)));
        }
        __m256d const vFinish = _mm256_set1_pd(vT.mFinish[vJ]);
        vSum0 = _mm256_mul_pd(vFinish, vSum0);
        vSum1 = _mm256_mul_pd(vFinish, vSum1);
        vSum2 = _mm256_mul_pd(vFinish, vSum2);
        vSum3 = _mm256_mul_pd(vFinish, vSum3);
        if (vT.mSolve) {
            _mm256_store_pd(&vS[vJ][0], vSum0);
            _mm256_store_pd(&vS[vJ][4], vSum1);
            _mm256_store_pd(&vS[vJ][8], vSum2);
            _mm256_store_pd(&vS[vJ][12], vSum3);
        }
        vSum0 = _mm256_mul_pd(vAfter, vSum0);
        vSum1 = _mm256_mul_pd(vAfter, vSum1);
        vSum2 = _mm256_mul_pd(vAfter, vSum2);
        vSum3 = _mm256_mul_pd(vAfter, vSum3);
        double* const vTo = vB + vJ * vLdb;
        if (vRows == kRowBlock) {
            _mm256_storeu_pd(vTo, vSum0);
            _mm256_storeu_pd(vTo + 4, vSum1);
            _mm256_storeu_pd(vTo + 8, vSum2);
            _mm256_storeu_pd(vTo + 12, vSum3);
        } else {
            alignas(32) double vSums[kRowBlock];
            double* const vOut = static_cast<double*>(vSums);
            _mm256_store_pd(vOut, vSum0);
            _mm256_store_pd(vOut + 4, vSum1);
            _mm256_store_pd(vOut + 8, vSum2);
            _mm256_store_pd(vOut + 12, vSum3);
            std::copy_n(vOut, vRows, vTo);
        }
    }
}
}  // namespace
}  // namespace rmat_blas
RMAT_TARGET_END
#endif

namespace rmat_blas {
namespace {

// dtrmm (vSolve false) or dtrsm on the right for orders up to kRowOrderMost, block by block of
// rows; false (B untouched) where no space for the chains can be had.
bool RightRows(TriangularCall const& vCall, bool vSolve) noexcept
{
    std::unique_ptr<RightTerms> const vOwn(new (std::nothrow) RightTerms);
    if (vOwn == nullptr) {
        return false;
    }
    RightTerms& vT = *vOwn;
    std::size_t const vN = vCall.mN;
    double const vAlpha = vCall.mAlpha;
    bool const vTrans = vCall.mTrans;
    vT.mSolve = vSolve;
    vT.mN = vN;
    vT.mAfter = vSolve && vTrans ? vAlpha : 1.0;
    // Column j's terms come from the columns before it (k < j) in R N U and R T L, after it in
    // R N L and R T U; ascending k, but for R T L (dtrmm) and R T U (dtrsm) descending. dtrsm
    // finishes the columns its terms come from first.
    bool const vBefore = vCall.mUpper != vTrans;
    bool const vDown = vTrans && (vSolve ? vCall.mUpper : !vCall.mUpper);
    std::size_t vCount = 0;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        vT.mOrder[vJ] = vBefore ? vJ : vN - 1 - vJ;
        double const vDiagonal = vCall.mUnit ? 1.0 : vCall.mA[Offset(vJ, vJ, vCall.mLda)];
        if (vSolve) {
            vT.mStart[vJ] = vTrans ? 1.0 : vAlpha;
            vT.mFinish[vJ] = vCall.mUnit ? 1.0 : 1.0 / vDiagonal;
        } else {
            vT.mStart[vJ] = vCall.mUnit ? vAlpha : vAlpha * vDiagonal;
            vT.mFinish[vJ] = 1.0;
        }
        vT.mFirst[vJ] = vCount;
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vK = vDown ? vN - 1 - vStep : vStep;
            if (vBefore ? vK >= vJ : vK <= vJ) {
                continue;
            }
            double const vA = vTrans ? vCall.mA[Offset(vJ, vK, vCall.mLda)]
                                     : vCall.mA[Offset(vK, vJ, vCall.mLda)];
            if (vA != 0.0) {
                vT.mFrom[vCount] = vK;
                vT.mFactor[vCount] = vSolve ? -vA : vAlpha * vA;
                ++vCount;
            }
        }
    }
    vT.mFirst[vN] = vCount;
    struct Job {
        RightTerms const* mTerms;
        TriangularCall const* mCall;
        std::size_t mBlocks;
        std::size_t mPerTask;
    };
    std::size_t const vBlocks = (vCall.mM + kRowBlock - 1) / kRowBlock;
    // Tasks of a quarter of the least grain: the blocks' chains stay in registers and run at
    // the kernels' pace, and LAPACK's calls are short.
    double const vWork = static_cast<double>(vCall.mM) * static_cast<double>(vN * vN) / 2;
    double const vGrain = static_cast<double>(rmat_kernels::LeastTaskGrain()) / 4;
    std::size_t const vTasks =
        std::max<std::size_t>(1, std::min(vBlocks, static_cast<std::size_t>(vWork / vGrain)));
    Job vJob = {&vT, &vCall, vBlocks, (vBlocks + vTasks - 1) / vTasks};
    auto vTask = [](void* vContext, std::size_t vIndex) noexcept {
        Job const& vJobOwn = *static_cast<Job const*>(vContext);
        TriangularCall const& vC = *vJobOwn.mCall;
        std::size_t const vEnd = std::min(vJobOwn.mBlocks, (vIndex + 1) * vJobOwn.mPerTask);
        for (std::size_t vBlock = vIndex * vJobOwn.mPerTask; vBlock < vEnd; ++vBlock) {
            std::size_t const vRow = vBlock * kRowBlock;
            double* const vB = vC.mB + vRow;
            std::size_t const vRows = std::min(kRowBlock, vC.mM - vRow);
#if defined(RMAT_KERNELS_AVX2)
            if (WideLanes()) {
                RightRowsAvx2(*vJobOwn.mTerms, vB, vC.mLdb, vRows);
                continue;
            }
#endif
            RightRowsPlain(*vJobOwn.mTerms, vB, vC.mLdb, vRows);
        }
    };
    std::size_t const vTaskCount = (vBlocks + vJob.mPerTask - 1) / vJob.mPerTask;
    if (vTaskCount < 2) {
        vTask(&vJob, 0);
        return true;
    }
    rmat_kernels::RunTasks(vTaskCount, rmat_kernels::ThreadLimit(), vTask, &vJob);
    return true;
}

// dtrmm over the kernels; false (and B untouched) where the sizes are too small to gain or no
// space can be had.
bool FastTrmm(TriangularCall const& vCall) noexcept
{
    std::size_t const vOrder = vCall.mLeft ? vCall.mM : vCall.mN;
    std::size_t const vCols = vCall.mLeft ? vCall.mN : vCall.mM;
    if (vOrder < 2 * kLeaf || vCols < 4) {
        return false;
    }
    bool const vNoTrans = !vCall.mTrans;
    bool const vUpper = vCall.mUpper;
    MultiplyForm vForm{};
    vForm.mOrder = vOrder;
    vForm.mCols = vCols;
    if (vCall.mLeft) {
        // L N U and L T L: rows after, ascending; L N L: before, descending; L T U: before,
        // ascending.
        vForm.mAfter = vNoTrans == vUpper;
        vForm.mDescending = vNoTrans && !vUpper;
        vForm.mTransposed = !vNoTrans;
        vForm.mSkipZeroSource = vNoTrans;
    } else {
        // R N L and R T U: rows after, ascending; R N U: before, ascending; R T L: before,
        // descending.
        vForm.mAfter = vNoTrans != vUpper;
        vForm.mDescending = !vNoTrans && !vUpper;
        vForm.mTransposed = vNoTrans;
        vForm.mSkipZeroFactor = true;
    }
    vForm.mA = vCall.mA;
    vForm.mLda = vCall.mLda;
    vForm.mX = vCall.mB;
    vForm.mLdx = vCall.mLdb;
    std::size_t const vTransposeSize = vCall.mLeft ? 0 : Lines(vOrder * vCols);
    std::size_t const vNeed = vTransposeSize + Multiplier::SpaceFor(vForm);
    double* const vSpace = vNeed <= kMostSpace ? ThreadScratch().Get(vNeed) : nullptr;
    if (vSpace == nullptr) {
        return false;
    }
    if (!vCall.mLeft) {
        vForm.mX = vSpace;
        vForm.mLdx = vOrder;
    }
    Multiplier vMultiplier(vForm, vSpace + vTransposeSize);
    double const vAlpha = vCall.mAlpha;
    bool const vNonUnit = !vCall.mUnit;
    // Reference's alpha goes into the sources on the left untransposed, into the factors on
    // the right, and comes last on the left transposed.
    vMultiplier.Lay(vCall.mLeft ? 1.0 : vAlpha, vCall.mLeft && vNoTrans ? vAlpha : 1.0);
    double* const vX = vForm.mX;
    std::size_t const vLdx = vForm.mLdx;
    double const* const vA = vCall.mA;
    std::size_t const vLda = vCall.mLda;
    bool const vLeft = vCall.mLeft;
    Multiplier const* const vShared = &vMultiplier;
    // What each row's start is multiplied by: its diagonal element on the left (after alpha
    // where untransposed), alpha times it on the right.
    double* const vBy = vMultiplier.RowValues();
    for (std::size_t vR = 0; vR < vOrder; ++vR) {
        double const vDiagonal = vNonUnit ? vA[Offset(vR, vR, vLda)] : 1.0;
        vBy[vR] = vLeft ? vDiagonal : vNonUnit ? vAlpha * vDiagonal : vAlpha;
    }
    // Each row's start; the columns left to reference's loop are not touched.
    auto vStart = [=](std::size_t vJ0, std::size_t vJ1) {
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            if (!vShared->Active(vJ)) {
                continue;
            }
            double* const vColumn = vX + Offset(0, vJ, vLdx);
            if (vLeft && vNoTrans) {
                for (std::size_t vR = 0; vR < vOrder; ++vR) {
                    double const vTemp = vAlpha * vColumn[vR];
                    vColumn[vR] = vNonUnit ? vTemp * vBy[vR] : vTemp;
                }
            } else if (vLeft) {
                if (vNonUnit) {
                    for (std::size_t vR = 0; vR < vOrder; ++vR) {
                        vColumn[vR] = vColumn[vR] * vBy[vR];
                    }
                }
            } else {
                for (std::size_t vR = 0; vR < vOrder; ++vR) {
                    vColumn[vR] = vBy[vR] * vColumn[vR];
                }
            }
        }
    };
    // On the right X is B's transpose, its columns B's rows: each slice's are copied in and
    // back within its own task.
    double* const vB = vCall.mB;
    std::size_t const vLdb = vCall.mLdb;
    auto vLoad = [=](std::size_t vJ0, std::size_t vJ1) {
        if (!vLeft) {
            rmat_kernels::TransposeStrided(vB + vJ0, vLdb, vSpace + Offset(0, vJ0, vOrder), vOrder,
                                           vJ1 - vJ0, vOrder);
        }
    };
    auto vFinish = [=](std::size_t vJ0, std::size_t vJ1) {
        if (!vLeft) {
            rmat_kernels::TransposeStrided(vSpace + Offset(0, vJ0, vOrder), vOrder, vB + vJ0, vLdb,
                                           vOrder, vJ1 - vJ0);
            return;
        }
        if (vNoTrans || vAlpha == 1.0) {
            return;
        }
        for (std::size_t vJ = vJ0; vJ < vJ1; ++vJ) {
            double* const vColumn = vX + Offset(0, vJ, vLdx);
            for (std::size_t vR = 0; vR < vOrder; ++vR) {
                vColumn[vR] = vAlpha * vColumn[vR];
            }
        }
    };
    vMultiplier.Run(vLoad, vStart, vFinish);
    if (!vLeft) {
        return true;
    }
    // Columns with a zero that reference skips, in its own loop, one at a time.
    for (std::size_t vJ = 0; vJ < vCols; ++vJ) {
        if (!vMultiplier.Active(vJ)) {
            TriangularCall vColumn = vCall;
            vColumn.mN = 1;
            vColumn.mB = vCall.mB + Offset(0, vJ, vCall.mLdb);
            ReferenceTrmm(vColumn);
        }
    }
    return true;
}

void Trmm(TriangularCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ZeroB(vCall);
        return;
    }
    if (!vCall.mLeft && vCall.mN <= kRowOrderMost && RightRows(vCall, false)) {
        return;
    }
    if (!FastTrmm(vCall)) {
        ReferenceTrmm(vCall);
    }
}

void Trsm(TriangularCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ZeroB(vCall);
        return;
    }
    if (!vCall.mLeft && vCall.mN <= kRowOrderMost && RightRows(vCall, true)) {
        return;
    }
    if (!FastTrsm(vCall)) {
        ReferenceTrsm(vCall);
    }
}

// Reference's checks, shared by dtrmm and dtrsm (the first that fails is reported and nothing
// is computed), then the routine.
void Triangular(bool vSolve, char vSide, char vUplo, char vTransA, char vDiag, int vM, int vN,
                double vAlpha, double const* vA, int vLda, double* vB, int vLdb, Caller vCaller,
                void const* vCallSite) noexcept
{
    bool const vLeft = Same(vSide, 'L');
    bool const vUpper = Same(vUplo, 'U');
    int const vRowsA = vLeft ? vM : vN;
    auto vAtLeastOne = [](int vValue) { return vValue > 1 ? vValue : 1; };
    int vInfo = 0;
    if (!vLeft && !Same(vSide, 'R')) {
        vInfo = 1;
    } else if (!vUpper && !Same(vUplo, 'L')) {
        vInfo = 2;
    } else if (!Same(vTransA, 'N') && !Same(vTransA, 'T') && !Same(vTransA, 'C')) {
        vInfo = 3;
    } else if (!Same(vDiag, 'U') && !Same(vDiag, 'N')) {
        vInfo = 4;
    } else if (vM < 0) {
        vInfo = 5;
    } else if (vN < 0) {
        vInfo = 6;
    } else if (vLda < vAtLeastOne(vRowsA)) {
        vInfo = 9;
    } else if (vLdb < vAtLeastOne(vM)) {
        vInfo = 11;
    }
    if (vInfo != 0) {
        ReportXerbla(vSolve ? "DTRSM " : "DTRMM ", vInfo, vCaller, vCallSite);
        return;
    }
    auto vSize = [](int vValue) { return static_cast<std::size_t>(vValue); };
    TriangularCall const vCall = {vLeft,
                                  vUpper,
                                  !Same(vTransA, 'N'),
                                  !Same(vDiag, 'N'),
                                  vSize(vM),
                                  vSize(vN),
                                  vAlpha,
                                  vA,
                                  vSize(vLda),
                                  vB,
                                  vSize(vLdb)};
    if (vSolve) {
        Trsm(vCall);
    } else {
        Trmm(vCall);
    }
}

// CBLAS's entry: its settings checked in its order and turned into reference's characters;
// row-major is the column-major call on B^T, with side and uplo flipped and m and n swapped.
void CblasTriangular(bool vSolve, int vLayout, int vSide, int vUplo, int vTransA, int vDiag, int vM,
                     int vN, double vAlpha, double const* vA, int vLda, double* vB, int vLdb,
                     void const* vSite) noexcept
{
    char const* const vName = vSolve ? "cblas_dtrsm" : "cblas_dtrmm";
    bool const vRowMajor = vLayout == cblas::kRowMajor;
    if (!vRowMajor && vLayout != cblas::kColMajor) {
        ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout, Caller::CblasColumnMajor,
                    vSite);
        return;
    }
    Caller const vCaller = vRowMajor ? Caller::CblasRowMajor : Caller::CblasColumnMajor;
    char vSideChar = 0;
    char vUploChar = 0;
    char vTransChar = 0;
    char vDiagChar = 0;
    if (vSide == cblas::kLeft || vSide == cblas::kRight) {
        vSideChar = (vSide == cblas::kLeft) != vRowMajor ? 'L' : 'R';
    } else {
        ReportCblas(2, vName, "Illegal Side setting, %d\n", vSide, vCaller, vSite);
        return;
    }
    if (vUplo == cblas::kUpper || vUplo == cblas::kLower) {
        vUploChar = (vUplo == cblas::kUpper) != vRowMajor ? 'U' : 'L';
    } else {
        ReportCblas(3, vName, "Illegal Uplo setting, %d\n", vUplo, vCaller, vSite);
        return;
    }
    switch (vTransA) {
    case cblas::kNoTrans: vTransChar = 'N'; break;
    case cblas::kTrans: vTransChar = 'T'; break;
    case cblas::kConjTrans: vTransChar = 'C'; break;
    default: ReportCblas(4, vName, "Illegal Trans setting, %d\n", vTransA, vCaller, vSite); return;
    }
    if (vDiag == cblas::kUnit || vDiag == cblas::kNonUnit) {
        vDiagChar = vDiag == cblas::kUnit ? 'U' : 'N';
    } else {
        ReportCblas(5, vName, "Illegal Diag setting, %d\n", vDiag, vCaller, vSite);
        return;
    }
    if (vRowMajor) {
        Triangular(vSolve, vSideChar, vUploChar, vTransChar, vDiagChar, vN, vM, vAlpha, vA, vLda,
                   vB, vLdb, vCaller, vSite);
    } else {
        Triangular(vSolve, vSideChar, vUploChar, vTransChar, vDiagChar, vM, vN, vAlpha, vA, vLda,
                   vB, vLdb, vCaller, vSite);
    }
}

}  // namespace

}  // namespace rmat_blas

// The character arguments' hidden lengths are not declared (see RMAT_BLAS_EXPORT).
RMAT_BLAS_EXPORT void dtrmm_(char const* vSide, char const* vUplo, char const* vTransA,
                             char const* vDiag, int const* vM, int const* vN, double const* vAlpha,
                             double const* vA, int const* vLda, double* vB,
                             int const* vLdb) noexcept
{
    rmat_blas::Triangular(false, *vSide, *vUplo, *vTransA, *vDiag, *vM, *vN, *vAlpha, vA, *vLda, vB,
                          *vLdb, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtrsm_(char const* vSide, char const* vUplo, char const* vTransA,
                             char const* vDiag, int const* vM, int const* vN, double const* vAlpha,
                             double const* vA, int const* vLda, double* vB,
                             int const* vLdb) noexcept
{
    rmat_blas::Triangular(true, *vSide, *vUplo, *vTransA, *vDiag, *vM, *vN, *vAlpha, vA, *vLda, vB,
                          *vLdb, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtrmm(int vLayout, int vSide, int vUplo, int vTransA, int vDiag, int vM,
                                  int vN, double vAlpha, double const* vA, int vLda, double* vB,
                                  int vLdb) noexcept
{
    rmat_blas::CblasTriangular(false, vLayout, vSide, vUplo, vTransA, vDiag, vM, vN, vAlpha, vA,
                               vLda, vB, vLdb, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtrsm(int vLayout, int vSide, int vUplo, int vTransA, int vDiag, int vM,
                                  int vN, double vAlpha, double const* vA, int vLda, double* vB,
                                  int vLdb) noexcept
{
    rmat_blas::CblasTriangular(true, vLayout, vSide, vUplo, vTransA, vDiag, vM, vN, vAlpha, vA,
                               vLda, vB, vLdb, RMAT_BLAS_CALL_SITE());
}
