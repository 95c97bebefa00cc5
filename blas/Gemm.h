// Reference BLAS's dgemm arithmetic over RMat's exact kernels: the face's one internal header,
// between its entry points (Entry.cpp) and the kernels (kernels/Kernels.h).
#ifndef RMAT_BLAS_GEMM_H
#define RMAT_BLAS_GEMM_H

#include <cstddef>

namespace rmat_blas {

// One dgemm call whose arguments have passed reference's checks: C = alpha * op(A) * op(B) +
// beta * C, column-major, C m x n, op(A) m x k, op(B) k x n. op(A) is A, or with mTransA the
// transpose of the k x m matrix A.
struct GemmCall {
    bool mTransA;
    bool mTransB;
    std::size_t mM;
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

// Every element of C that is not a NaN gets the bits netlib's reference dgemm (3.11) gives it,
// whatever the kernel path and thread count; a NaN stays a NaN. What is read and written is
// what reference reads and writes (C is not read where beta = 0; A and B are not read where
// alpha = 0). C shares no element with A or B.
void Gemm(GemmCall const& vCall) noexcept;

}  // namespace rmat_blas

#endif  // RMAT_BLAS_GEMM_H
