// Reference dgemm's order of operations, built from the kernels' exact product.
//
// Reference computes an element of C in one of two ways. In the sum-into-C form (N N, N T) C
// is scaled by beta first, then gets its terms A(i,l) * (B(l,j) * alpha) in ascending l, the
// factor B(l,j) * alpha rounded once before it multiplies. In the dot form (T N, T T) a sum
// from +0.0 of A(l,i) * B(l,j) in ascending l is scaled by alpha and added to beta * C. The
// kernels add terms a(i,k) * b(k,j) in ascending k to a start (C's value, or +0.0), each term
// rounded before it is added: the same steps, once the operands are laid out for them. So B
// is scaled by alpha or transposed into a copy, A is transposed into a copy for the dot form,
// and what reference does to C before and after the sums is done in passes of its own. A
// multiply or add of two values gives the same bits in either order, so a * b + c here is
// reference's c + b * a.
#include "kernels/Kernels.h"

#include "RMatLayout.h"
#include "blas/Face.h"

#include <algorithm>
#include <memory>
#include <new>

namespace rmat_blas {

namespace {

using rmat_detail::Offset;
using rmat_kernels::Start;

}  // namespace

double* Scratch::Get(std::size_t vCount) noexcept
{
    constexpr std::size_t kLine = 64 / sizeof(double);
    if (vCount + kLine > mCount) {
        mData.reset(new (std::nothrow) double[vCount + kLine]);
        mCount = mData != nullptr ? vCount + kLine : 0;
        if (mData == nullptr) {
            return nullptr;
        }
    }
    void* vStart = mData.get();
    std::size_t vRoom = mCount * sizeof(double);
    return static_cast<double*>(std::align(64, vCount * sizeof(double), vStart, vRoom));
}

Scratch& ThreadScratch() noexcept
{
    thread_local Scratch tScratch;
    return tScratch;
}

std::size_t Lines(std::size_t vCount) noexcept
{
    constexpr std::size_t kLine = 64 / sizeof(double);
    return (vCount + kLine - 1) / kLine * kLine;
}

bool Aliased(std::size_t vLd) noexcept
{
    return vLd % (1024 / sizeof(double)) == 0;
}

std::size_t ApartLd(std::size_t vRows) noexcept
{
    return Aliased(vRows) ? vRows + 64 / sizeof(double) : vRows;
}

bool WideLanes() noexcept
{
#if defined(RMAT_KERNELS_AVX2)
    rmat_kernels::Path const vPath = rmat_kernels::ActivePath();
    return vPath == rmat_kernels::Path::Avx2 || vPath == rmat_kernels::Path::Avx512;
#else
    return false;
#endif
}

void EachColumnOf(std::size_t vM, std::size_t vN, ColumnFn vColumn, void const* vContext) noexcept
{
    // Tens of microseconds to wake a helper: passes smaller than this stay on one thread.
    constexpr std::size_t kShareElements = std::size_t(1) << 18;
    if (vM * vN < kShareElements || vN < 2) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            vColumn(vContext, vJ);
        }
        return;
    }
    struct Job {
        ColumnFn mColumn;
        void const* mContext;
        std::size_t mN;
        std::size_t mStep;
    };
    std::size_t const vThreads = rmat_kernels::ThreadLimit();
    std::size_t const vTasks = std::min(vN, 4 * vThreads);
    Job vJob = {vColumn, vContext, vN, (vN + vTasks - 1) / vTasks};
    auto vTask = [](void* vJobContext, std::size_t vIndex) noexcept {
        Job const& vOwn = *static_cast<Job const*>(vJobContext);
        std::size_t const vEnd = std::min(vOwn.mN, (vIndex + 1) * vOwn.mStep);
        for (std::size_t vJ = vIndex * vOwn.mStep; vJ < vEnd; ++vJ) {
            vOwn.mColumn(vOwn.mContext, vJ);
        }
    };
    rmat_kernels::RunTasks((vN + vJob.mStep - 1) / vJob.mStep, vThreads, vTask, &vJob);
}

namespace {

// What reference does to C before the sums of the sum-into-C form, and all it does where
// alpha = 0: +0.0 where beta = 0 (C is not read), else C * beta.
void ScaleC(GemmCall const& vCall) noexcept
{
    double* const vC = vCall.mC;
    std::size_t const vLdc = vCall.mLdc;
    std::size_t const vM = vCall.mM;
    double const vBeta = vCall.mBeta;
    EachColumn(vM, vCall.mN, [=](std::size_t vJ) {
        double* const vColumn = vC + Offset(0, vJ, vLdc);
        if (vBeta == 0.0) {
            std::fill_n(vColumn, vM, 0.0);
        } else {
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColumn[vI] = vColumn[vI] * vBeta;
            }
        }
    });
}

// Reference's own loops, for when no scratch space can be had: the same bits, only slower.
void ReferenceLoops(GemmCall const& vCall) noexcept
{
    GemmCall const& vC = vCall;
    auto vA = [&](std::size_t vRow, std::size_t vCol) {
        return vC.mA[Offset(vRow, vCol, vC.mLda)];
    };
    auto vB = [&](std::size_t vRow, std::size_t vCol) {
        return vC.mB[Offset(vRow, vCol, vC.mLdb)];
    };
    for (std::size_t vJ = 0; vJ < vC.mN; ++vJ) {
        double* const vColumn = vC.mC + Offset(0, vJ, vC.mLdc);
        if (!vC.mTransA) {
            for (std::size_t vI = 0; vI < vC.mM; ++vI) {
                vColumn[vI] = vC.mBeta == 0.0   ? 0.0
                              : vC.mBeta != 1.0 ? vColumn[vI] * vC.mBeta
                                                : vColumn[vI];
            }
            for (std::size_t vL = 0; vL < vC.mK; ++vL) {
                double const vTemp = (vC.mTransB ? vB(vJ, vL) : vB(vL, vJ)) * vC.mAlpha;
                for (std::size_t vI = 0; vI < vC.mM; ++vI) {
                    vColumn[vI] = vColumn[vI] + vA(vI, vL) * vTemp;
                }
            }
            continue;
        }
        for (std::size_t vI = 0; vI < vC.mM; ++vI) {
            double vTemp = 0.0;
            for (std::size_t vL = 0; vL < vC.mK; ++vL) {
                vTemp = vTemp + vA(vL, vI) * (vC.mTransB ? vB(vJ, vL) : vB(vL, vJ));
            }
            vColumn[vI] =
                vC.mBeta == 0.0 ? vTemp * vC.mAlpha : vTemp * vC.mAlpha + vColumn[vI] * vC.mBeta;
        }
    }
}

// N N and N T: C scaled by beta (or +0.0), then the terms A(i,l) * (op(B)(l,j) * alpha).
void SumIntoC(GemmCall const& vCall) noexcept
{
    std::size_t const vK = vCall.mK;
    std::size_t const vN = vCall.mN;
    if (vK == 0) {
        ScaleC(vCall);
        return;
    }
    double const* vB = vCall.mB;
    std::size_t vLdb = vCall.mLdb;
    if (vCall.mTransB || vCall.mAlpha != 1.0) {
        // The factors are made first, so that a failure leaves C untouched for the fallback.
        double* const vCopy = ThreadScratch().Get(vK * vN);
        if (vCopy == nullptr) {
            ReferenceLoops(vCall);
            return;
        }
        double const vAlpha = vCall.mAlpha;
        if (vCall.mTransB) {
            rmat_kernels::TransposeStrided(vCall.mB, vCall.mLdb, vCopy, vK, vN, vK);
            if (vAlpha != 1.0) {
                EachColumn(vK, vN, [=](std::size_t vJ) {
                    double* const vColumn = vCopy + Offset(0, vJ, vK);
                    for (std::size_t vL = 0; vL < vK; ++vL) {
                        vColumn[vL] = vColumn[vL] * vAlpha;
                    }
                });
            }
        } else {
            double const* const vFrom = vCall.mB;
            std::size_t const vLdFrom = vCall.mLdb;
            EachColumn(vK, vN, [=](std::size_t vJ) {
                double const* const vSource = vFrom + Offset(0, vJ, vLdFrom);
                double* const vColumn = vCopy + Offset(0, vJ, vK);
                for (std::size_t vL = 0; vL < vK; ++vL) {
                    vColumn[vL] = vSource[vL] * vAlpha;
                }
            });
        }
        vB = vCopy;
        vLdb = vK;
    }
    // Where beta = 0 reference sets C to +0.0 and adds the terms to it, which is what a sum
    // from +0.0 gives without reading C.
    Start vStart = Start::FromC;
    if (vCall.mBeta == 0.0) {
        vStart = Start::FromZero;
    } else if (vCall.mBeta != 1.0) {
        ScaleC(vCall);
    }
    rmat_kernels::ProductStrided(vStart, vCall.mA, vCall.mLda, vB, vLdb, vCall.mC, vCall.mLdc,
                                 vCall.mM, vK, vN);
}

// T N and T T's last step: C(i, j) = temp * alpha (beta = 0) or temp * alpha + C * beta, temp
// the sum for (i, j) at vSums[i * vRowStep + j * vColStep].
void FinishDots(GemmCall const& vCall, double const* vSums, std::size_t vRowStep,
                std::size_t vColStep) noexcept
{
    double* const vC = vCall.mC;
    std::size_t const vLdc = vCall.mLdc;
    std::size_t const vM = vCall.mM;
    double const vAlpha = vCall.mAlpha;
    double const vBeta = vCall.mBeta;
    EachColumn(vM, vCall.mN, [=](std::size_t vJ) {
        double const* const vTemp = vSums + vJ * vColStep;
        double* const vColumn = vC + Offset(0, vJ, vLdc);
        if (vBeta == 0.0) {
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColumn[vI] = vTemp[vI * vRowStep] * vAlpha;
            }
        } else {
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColumn[vI] = vTemp[vI * vRowStep] * vAlpha + vColumn[vI] * vBeta;
            }
        }
    });
}

// T N and T T: a sum from +0.0 of A(l,i) * op(B)(l,j), then times alpha, plus beta * C.
//
// The kernels take both factors untransposed, so one side is laid out again: either A, as
// op(A) (m x k), or the product is taken as C^T = op(B)^T A, whose right factor is A as it
// stands and whose left is B^T (T N, n x k) or B itself (T T); its n x m sums then go back
// into C transposed. Each sum has the same terms either way, A(l,i) * B(l,j) or B(l,j) *
// A(l,i), the same bits, in ascending l. The way that moves fewer elements is taken: for
// LAPACK's W = C^T V (dlarfb, n = 32 and m, k in the thousands) transposing A moved 32 times
// what the sums need, and took as long as the product.
void DotForm(GemmCall const& vCall) noexcept
{
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    std::size_t const vK = vCall.mK;
    double const vMovedAsA =
        static_cast<double>(vK) * static_cast<double>(vM) +
        (vCall.mTransB ? static_cast<double>(vK) * static_cast<double>(vN) : 0.0);
    double const vMovedAsC =
        (vCall.mTransB ? 0.0 : static_cast<double>(vK) * static_cast<double>(vN)) +
        static_cast<double>(vM) * static_cast<double>(vN);
    if (vMovedAsC < vMovedAsA) {
        std::size_t const vSizeLeft = vCall.mTransB ? 0 : Lines(vN * vK);
        double* const vSpace = ThreadScratch().Get(vSizeLeft + Lines(vN * vM));
        if (vSpace == nullptr) {
            ReferenceLoops(vCall);
            return;
        }
        double const* vLeft = vCall.mB;
        std::size_t vLdLeft = vCall.mLdb;
        if (!vCall.mTransB) {  // B is k x n: its transpose is n x k
            rmat_kernels::TransposeStrided(vCall.mB, vCall.mLdb, vSpace, vN, vK, vN);
            vLeft = vSpace;
            vLdLeft = vN;
        }
        double* const vSums = vSpace + vSizeLeft;  // n x m: (j, i) is the sum for C(i, j)
        rmat_kernels::ProductStrided(Start::FromZero, vLeft, vLdLeft, vCall.mA, vCall.mLda, vSums,
                                     vN, vN, vK, vM);
        if (vCall.mBeta == 0.0 && vCall.mAlpha == 1.0) {  // temp * 1 is temp
            rmat_kernels::TransposeStrided(vSums, vN, vCall.mC, vCall.mLdc, vN, vM);
            return;
        }
        FinishDots(vCall, vSums, vN, 1);
        return;
    }
    bool const vDirect = vCall.mBeta == 0.0 && vCall.mAlpha == 1.0;
    std::size_t const vSizeA = Lines(vM * vK);
    std::size_t const vSizeB = vCall.mTransB ? Lines(vK * vN) : 0;
    std::size_t const vSizeSums = vDirect ? 0 : Lines(vM * vN);
    double* const vSpace = ThreadScratch().Get(vSizeA + vSizeB + vSizeSums);
    if (vSpace == nullptr) {
        ReferenceLoops(vCall);
        return;
    }
    double* const vTransA = vSpace;
    double* const vTransB = vSpace + vSizeA;
    double* const vSums = vDirect ? vCall.mC : vSpace + vSizeA + vSizeB;
    std::size_t const vLdSums = vDirect ? vCall.mLdc : vM;
    // A is k x m: its transpose is op(A), m x k.
    rmat_kernels::TransposeStrided(vCall.mA, vCall.mLda, vTransA, vM, vK, vM);
    double const* vB = vCall.mB;
    std::size_t vLdb = vCall.mLdb;
    if (vCall.mTransB) {
        rmat_kernels::TransposeStrided(vCall.mB, vCall.mLdb, vTransB, vK, vN, vK);
        vB = vTransB;
        vLdb = vK;
    }
    rmat_kernels::ProductStrided(Start::FromZero, vTransA, vM, vB, vLdb, vSums, vLdSums, vM, vK,
                                 vN);
    if (vDirect) {  // temp * 1 is temp
        return;
    }
    FinishDots(vCall, vSums, 1, vM);
}

}  // namespace

void Gemm(GemmCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0 ||
        ((vCall.mAlpha == 0.0 || vCall.mK == 0) && vCall.mBeta == 1.0)) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ScaleC(vCall);
        return;
    }
    if (vCall.mTransA) {
        DotForm(vCall);
    } else {
        SumIntoC(vCall);
    }
}

}  // namespace rmat_blas
