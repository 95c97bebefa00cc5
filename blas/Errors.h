// Where the face reports a bad argument: to the error handlers the process has, as reference
// BLAS does, found when an error occurs, so that a program's own xerbla_ is the one called.
#ifndef RMAT_BLAS_ERRORS_H
#define RMAT_BLAS_ERRORS_H

namespace rmat_blas {

// How a routine was entered: from Fortran (dgemm_), or through CBLAS in either layout.
enum class Caller { Fortran, CblasColumnMajor, CblasRowMajor };

// vCallSite is an address in the code that called the face (its entry's return address), or
// null: where the process's global scope has no handler, the one that code's own object and
// its dependencies hold is taken, as a BLAS loaded along with that object would call it.
//
// Reference's xerbla_(vName, vInfo, 6) for a routine entered as vCaller. Through CBLAS,
// reference has set CBLAS's RowMajorStrg and CBLAS_CallFromC when its Fortran routine reports,
// and handlers read them: where the process has them, they are set for the call and cleared
// after, as reference leaves them. With no xerbla_ in the process, reference's message is
// written on standard error and the call returns.
void ReportXerbla(char const (&vName)[7], int vInfo, Caller vCaller,
                  void const* vCallSite) noexcept;

// The CBLAS argument that holds a value outside its enumeration.
enum class BadSetting { Layout, TransA, TransB };

// Reference's cblas_xerbla(vInfo, vRoutine, "Illegal <setting> setting, %d\n", vValue). With no
// cblas_xerbla in the process, the same message is written on standard error and the call
// returns.
void ReportCblas(int vInfo, char const* vRoutine, BadSetting vSetting, int vValue, Caller vCaller,
                 void const* vCallSite) noexcept;

}  // namespace rmat_blas

#endif  // RMAT_BLAS_ERRORS_H
