// A preloadable library that counts a program's calls of the CBLAS routines a matrix product
// can reach, and passes each call on to the library that would have served it. A program
// (numpy through ctypes) reads the counts to learn which routine served each product, so that a
// check knows which routine each of its results tests, and sees numpy change its routing.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Routine { kDgemm, kDgemv, kDsyrk, kDdot, kRoutines };
char const* const kNames[kRoutines] = {"cblas_dgemm", "cblas_dgemv", "cblas_dsyrk", "cblas_ddot"};
std::atomic<long> gCalls[kRoutines];
// The arguments of the latest dgemm call: order, transA, transB, M, N, K, lda, ldb, ldc.
std::atomic<int> gLastDgemm[9];

template <typename Function>
Function Next(Routine vRoutine)
{
    gCalls[vRoutine].fetch_add(1);
    // Looked up on every call: cheap next to a product, and free of initialisation-order issues.
    // A library that numpy loaded privately (Python's dlopen is RTLD_LOCAL) is not in the global
    // scope that RTLD_NEXT searches, so the libblas.so.3 the process loaded is asked next.
    void* vSymbol = dlsym(RTLD_NEXT, kNames[vRoutine]);
    if (vSymbol == nullptr) {
        if (void* const vBlas = dlopen("libblas.so.3", RTLD_LAZY | RTLD_NOLOAD)) {
            vSymbol = dlsym(vBlas, kNames[vRoutine]);
            dlclose(vBlas);
        }
    }
    if (vSymbol == nullptr) {
        std::fprintf(stderr, "call counter: no %s to pass the call on to\n", kNames[vRoutine]);
        std::abort();
    }
    return reinterpret_cast<Function>(vSymbol);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) long rmat_blas_calls(char const* vName)
{
    for (int vR = 0; vR < kRoutines; ++vR) {
        if (std::strcmp(vName, kNames[vR]) == 0) {
            return gCalls[vR].load();
        }
    }
    return -1;
}

__attribute__((visibility("default"))) void rmat_blas_last_dgemm(int* vArguments)
{
    for (int vI = 0; vI < 9; ++vI) {
        vArguments[vI] = gLastDgemm[vI].load();
    }
}

// The CBLAS enumerations are passed as ints.
__attribute__((visibility("default"))) void cblas_dgemm(int vOrder, int vTransA, int vTransB,
                                                        int vM, int vN, int vK, double vAlpha,
                                                        double const* vA, int vLda,
                                                        double const* vB, int vLdb, double vBeta,
                                                        double* vC, int vLdc)
{
    int const vArguments[9] = {vOrder, vTransA, vTransB, vM, vN, vK, vLda, vLdb, vLdc};
    for (int vI = 0; vI < 9; ++vI) {
        gLastDgemm[vI].store(vArguments[vI]);
    }
    using Function = void (*)(int, int, int, int, int, int, double, double const*, int,
                              double const*, int, double, double*, int);
    Next<Function>(kDgemm)(vOrder, vTransA, vTransB, vM, vN, vK, vAlpha, vA, vLda, vB, vLdb, vBeta,
                           vC, vLdc);
}

__attribute__((visibility("default"))) void cblas_dgemv(int vOrder, int vTrans, int vM, int vN,
                                                        double vAlpha, double const* vA, int vLda,
                                                        double const* vX, int vIncX, double vBeta,
                                                        double* vY, int vIncY)
{
    using Function = void (*)(int, int, int, int, double, double const*, int, double const*, int,
                              double, double*, int);
    Next<Function>(kDgemv)(vOrder, vTrans, vM, vN, vAlpha, vA, vLda, vX, vIncX, vBeta, vY, vIncY);
}

__attribute__((visibility("default"))) void cblas_dsyrk(int vOrder, int vUplo, int vTrans, int vN,
                                                        int vK, double vAlpha, double const* vA,
                                                        int vLda, double vBeta, double* vC,
                                                        int vLdc)
{
    using Function =
        void (*)(int, int, int, int, int, double, double const*, int, double, double*, int);
    Next<Function>(kDsyrk)(vOrder, vUplo, vTrans, vN, vK, vAlpha, vA, vLda, vBeta, vC, vLdc);
}

__attribute__((visibility("default"))) double cblas_ddot(int vN, double const* vX, int vIncX,
                                                         double const* vY, int vIncY)
{
    using Function = double (*)(int, double const*, int, double const*, int);
    return Next<Function>(kDdot)(vN, vX, vIncX, vY, vIncY);
}

}  // extern "C"
