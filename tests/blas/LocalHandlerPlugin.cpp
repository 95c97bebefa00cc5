// A library that brings its own BLAS error handlers and is opened on its own (RTLD_LOCAL), as
// Python opens numpy's module: a bad argument it passes the face must reach these handlers,
// which the process's global scope does not hold, as it reaches them from a reference BLAS
// loaded along with the library.
#include <cstddef>

extern "C" {
void dgemm_(char const*, char const*, int const*, int const*, int const*, double const*,
            double const*, int const*, double const*, int const*, double const*, double*,
            int const*, std::size_t, std::size_t);
void cblas_dgemm(int, int, int, int, int, int, double, double const*, int, double const*, int,
                 double, double*, int);
}

namespace {

int gXerbla = 0;
int gCblasXerbla = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void xerbla_(char const*, int const* vInfo, std::size_t)
{
    gXerbla = *vInfo;
}

__attribute__((visibility("default"))) void cblas_xerbla(int vInfo, char const*, char const*, ...)
{
    gCblasXerbla = vInfo;
}

// 1 when a bad m through dgemm_ reached xerbla_ as parameter 3 and a bad TransA through
// cblas_dgemm reached cblas_xerbla as parameter 2.
__attribute__((visibility("default"))) int rmat_plugin_errors_reach_own_handlers()
{
    double vValues[4] = {1.0, 2.0, 3.0, 4.0};
    int const vBad = -1;
    int const vTwo = 2;
    double const vOne = 1.0;
    dgemm_("N", "N", &vBad, &vTwo, &vTwo, &vOne, vValues, &vTwo, vValues, &vTwo, &vOne, vValues,
           &vTwo, 1, 1);
    cblas_dgemm(102, 7, 111, 2, 2, 2, 1.0, vValues, 2, vValues, 2, 1.0, vValues, 2);
    return gXerbla == 3 && gCblasXerbla == 2 && vValues[0] == 1.0 ? 1 : 0;
}
}
