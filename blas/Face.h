// The BLAS face's one internal header: what its entry points (Entry.cpp, Level1.cpp,
// Level2.cpp, Level3.cpp) share with each other, with the error reports (Errors.cpp) and with
// dgemm's arithmetic over the kernels (Gemm.cpp). Never installed.
#ifndef RMAT_BLAS_FACE_H
#define RMAT_BLAS_FACE_H

#include <cstddef>
#include <memory>

// A Fortran entry declares only the arguments every caller passes: gfortran adds the lengths
// of the character arguments after them, but C callers (ScaLAPACK's PBLAS, many programs)
// leave them out. Declared, those lengths would lie on the stack in a slot the compiler takes
// for the routine's own (a tail call writes its arguments there), which is the C caller's
// frame when it has not passed them. Undeclared, they are simply never touched.
#if defined(__GNUC__)
#define RMAT_BLAS_EXPORT extern "C" __attribute__((visibility("default")))
// Where the exported routine was called from: errors are reported to the handler the caller's
// own object sees (see ReportXerbla).
#define RMAT_BLAS_CALL_SITE() __builtin_return_address(0)
#else
#define RMAT_BLAS_EXPORT extern "C"
#define RMAT_BLAS_CALL_SITE() nullptr
#endif

namespace rmat_blas {

// Reference's LSAME: vChar is the upper-case letter vUpper in either case.
inline bool Same(char vChar, char vUpper) noexcept
{
    return vChar == vUpper || vChar == vUpper - 'A' + 'a';
}

// CBLAS's enumerations, by value (cblas.h is not needed to build the face).
namespace cblas {
constexpr int kRowMajor = 101;
constexpr int kColMajor = 102;
constexpr int kNoTrans = 111;
constexpr int kTrans = 112;
constexpr int kConjTrans = 113;
constexpr int kUpper = 121;
constexpr int kLower = 122;
constexpr int kNonUnit = 131;
constexpr int kUnit = 132;
constexpr int kLeft = 141;
constexpr int kRight = 142;
}  // namespace cblas

// ---- Errors (Errors.cpp) -----------------------------------------------------------------
// The face never defines xerbla_ or cblas_xerbla: they are looked up when an error occurs, so
// that a program's own handler is the one called.

// How a routine was entered: from Fortran (dgemm_), or through CBLAS in either layout.
enum class Caller { Fortran, CblasColumnMajor, CblasRowMajor };

// vCallSite is an address in the code that called the face (its entry's return address), or
// null: where the process's global scope has no handler, the one that code's own object and
// its dependencies hold is taken, as a BLAS loaded along with that object would call it.
//
// Reference's xerbla_(vName, vInfo, 6) for a routine entered as vCaller (vName is the routine's
// upper-case name padded with blanks to six characters). Through CBLAS, reference has set
// CBLAS's RowMajorStrg and CBLAS_CallFromC when its Fortran routine reports, and handlers read
// them: where the process has them, they are set for the call and cleared after, as reference
// leaves them. With no xerbla_ in the process, reference's message is written on standard
// error and the call returns.
void ReportXerbla(char const (&vName)[7], int vInfo, Caller vCaller,
                  void const* vCallSite) noexcept;

// Reference's cblas_xerbla(vInfo, vRoutine, vForm, vValue) for a CBLAS argument outside its
// enumeration, vForm being reference's own text ("Illegal Uplo setting, %d\n"). With no
// cblas_xerbla in the process, the same message is written on standard error and the call
// returns.
void ReportCblas(int vInfo, char const* vRoutine, char const* vForm, int vValue, Caller vCaller,
                 void const* vCallSite) noexcept;

// ---- Space and passes shared by the routines over the kernels (Gemm.cpp) -----------------

// Space for copies of operands, kept by each calling thread from one call to the next and
// freed when the thread ends: programs call the BLAS in loops (LAPACK's blocked
// factorisations), and fresh pages for every call would cost more than the copies.
class Scratch {
public:
    // At least vCount doubles starting on a cache line, or null when they cannot be had. What
    // an earlier Get handed out is gone.
    double* Get(std::size_t vCount) noexcept;

private:
    std::unique_ptr<double[]> mData;
    std::size_t mCount = 0;
};

// The calling thread's own.
Scratch& ThreadScratch() noexcept;

// A count of doubles rounded up to whole cache lines, so that each copy in one scratch space
// starts on one.
std::size_t Lines(std::size_t vCount) noexcept;

// Whether columns vLd doubles apart are a multiple of 1 KiB apart, where the kernels pack even
// small products (their lines fall into a few sets of a first-level cache). The kernels pack
// from 512 bytes on, but copies padded there gained nothing measurable (Zen 3, level 3 at
// n = 64 to 512).
bool Aliased(std::size_t vLd) noexcept;
// The leading dimension for a copy of vRows rows: vRows, or a cache line more where that is
// Aliased.
std::size_t ApartLd(std::size_t vRows) noexcept;

// Runs vColumn(vContext, j) for every j < vN of a pass over vM rows that only reads and writes
// memory, on several threads when the pass is large enough to pay for waking them. Each column
// is one thread's alone, so the values never depend on the split.
using ColumnFn = void (*)(void const* vContext, std::size_t vJ);
void EachColumnOf(std::size_t vM, std::size_t vN, ColumnFn vColumn, void const* vContext) noexcept;

template <class Column>
void EachColumn(std::size_t vM, std::size_t vN, Column const& vColumn) noexcept
{
    EachColumnOf(
        vM, vN,
        [](void const* vContext, std::size_t vJ) { (*static_cast<Column const*>(vContext))(vJ); },
        &vColumn);
}

// Whether the face's own loops may take AVX2's lanes: where the kernels' path in use is AVX2 or
// wider, so that tests which force a path run both kinds of loop.
bool WideLanes() noexcept;

// ---- dgemm (Gemm.cpp) --------------------------------------------------------------------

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

#endif  // RMAT_BLAS_FACE_H
