// The handlers a program brings when it wants to see BLAS's argument errors instead of having
// its BLAS print them (netlib's test programs do this). Exported from the program, so that a
// lookup in the process finds them first.
#include "ErrorHandlers.h"

#include <cstdarg>
#include <cstddef>
#include <mutex>

namespace {

std::mutex gLock;
std::vector<rmat_test::ErrorReport> gReports;

}  // namespace

extern "C" {

// CBLAS's flags: reference's cblas_dgemm sets them around its call of dgemm_, and handlers
// read them to tell a CBLAS call's parameter numbers from a Fortran one's.
__attribute__((visibility("default"))) int RowMajorStrg = 0;
__attribute__((visibility("default"))) int CBLAS_CallFromC = 0;

__attribute__((visibility("default"))) void xerbla_(char const* vName, int const* vInfo,
                                                    std::size_t vLength)
{
    std::lock_guard<std::mutex> const vHeld(gLock);
    gReports.push_back(
        {std::string(vName, vLength), *vInfo, 0, RowMajorStrg, CBLAS_CallFromC, false});
}

__attribute__((visibility("default"))) void cblas_xerbla(int vInfo, char const* vRoutine,
                                                         char const* vForm, ...)
{
    (void)vForm;
    std::va_list vRest;
    va_start(vRest, vForm);
    int const vValue = va_arg(vRest, int);
    va_end(vRest);
    std::lock_guard<std::mutex> const vHeld(gLock);
    gReports.push_back({vRoutine, vInfo, vValue, RowMajorStrg, CBLAS_CallFromC, true});
}
}

namespace rmat_test {

std::vector<ErrorReport> TakeReports()
{
    std::lock_guard<std::mutex> const vHeld(gLock);
    std::vector<ErrorReport> vTaken;
    vTaken.swap(gReports);
    return vTaken;
}

int RowMajorFlag()
{
    return RowMajorStrg;
}

int CallFromCFlag()
{
    return CBLAS_CallFromC;
}

}  // namespace rmat_test
