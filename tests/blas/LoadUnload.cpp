// The face as a program meets it at run time: opened with dlopen, called for products large
// enough to run on its workers, closed and opened again, 10 times; then the process forks and
// the child multiplies too (the parent's workers stayed behind in the parent). Every product
// must carry reference's bits (its own dgemm objects, linked in under other names), and the
// threads must not pile up across the cycles. Exit status 0 when all holds.
//
//   rmat_blas_load_unload <path of librmatblas.so.1>
//   rmat_blas_load_unload --handlers <path of a library with handlers of its own>
//
// The second form, run with the face preloaded, opens a library on its own (RTLD_LOCAL, as
// Python opens numpy's module) that brings its own BLAS error handlers and passes the face bad
// arguments: they must reach those handlers, which the process's global scope does not hold,
// as they reach them from a reference BLAS loaded along with that library.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" void rmat_ref_dgemm_(char const*, char const*, int const*, int const*, int const*,
                                double const*, double const*, int const*, double const*, int const*,
                                double const*, double*, int const*, std::size_t, std::size_t);

// Reference's dgemm reports bad arguments here; this program passes none.
extern "C" void xerbla_(char const*, int const*, std::size_t)
{
    std::abort();
}

namespace {

using Dgemm = void (*)(char const*, char const*, int const*, int const*, int const*, double const*,
                       double const*, int const*, double const*, int const*, double const*, double*,
                       int const*, std::size_t, std::size_t);

int ThreadsNow()
{
    int vCount = 0;
    if (DIR* const vDir = opendir("/proc/self/task")) {
        while (dirent const* const vEntry = readdir(vDir)) {
            vCount += vEntry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(vDir);
    }
    return vCount;
}

// A T N product of 240 x 260 x 300 (some 19 million multiply-adds: shared among threads)
// with alpha = -1 and beta = 0.5 through vDgemm, compared with reference's.
bool ProductMatches(Dgemm vDgemm, int vRound)
{
    int const vM = 240;
    int const vN = 260;
    int const vK = 300;
    double const vAlpha = -1.0;
    double const vBeta = 0.5;
    std::vector<double> vA(static_cast<std::size_t>(vK) * vM);
    std::vector<double> vB(static_cast<std::size_t>(vK) * vN);
    std::vector<double> vC(static_cast<std::size_t>(vM) * vN);
    for (std::size_t vI = 0; vI < vA.size(); ++vI) {
        vA[vI] =
            static_cast<double>((vI * 7919U + static_cast<unsigned>(vRound)) % 1013U) / 1013.0 -
            0.5;
    }
    for (std::size_t vI = 0; vI < vB.size(); ++vI) {
        vB[vI] = static_cast<double>((vI * 104729U) % 997U) / 97.0 - 5.0;
    }
    for (std::size_t vI = 0; vI < vC.size(); ++vI) {
        vC[vI] = static_cast<double>(vI % 31U) / 7.0;
    }
    std::vector<double> vExpected = vC;
    vDgemm("T", "N", &vM, &vN, &vK, &vAlpha, vA.data(), &vK, vB.data(), &vK, &vBeta, vC.data(), &vM,
           1, 1);
    rmat_ref_dgemm_("T", "N", &vM, &vN, &vK, &vAlpha, vA.data(), &vK, vB.data(), &vK, &vBeta,
                    vExpected.data(), &vM, 1, 1);
    return std::memcmp(vC.data(), vExpected.data(), vC.size() * sizeof(double)) == 0;
}

// The second form (see the top).
int HandlersGetErrors(char const* vPath)
{
    void* const vPlugin = dlopen(vPath, RTLD_NOW | RTLD_LOCAL);
    using Check = int (*)();
    Check const vCheck =
        vPlugin != nullptr
            ? reinterpret_cast<Check>(dlsym(vPlugin, "rmat_plugin_errors_reach_own_handlers"))
            : nullptr;
    if (vCheck == nullptr || vCheck() != 1) {
        std::fprintf(stderr,
                     "a library opened on its own did not get its bad arguments reported "
                     "to its own handlers\n");
        return 1;
    }
    std::printf("a library opened on its own got its errors in its own handlers\n");
    return 0;
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    if (vArgc == 3 && std::strcmp(vArgv[1], "--handlers") == 0) {
        return HandlersGetErrors(vArgv[2]);
    }
    if (vArgc != 2) {
        std::fprintf(stderr, "usage: rmat_blas_load_unload <librmatblas.so.1>\n");
        return 2;
    }
    // Few enough threads that a pile-up shows; the face reads this when it first counts them.
    setenv("RMAT_NUM_THREADS", "3", 1);
    int vMost = 0;
    for (int vCycle = 0; vCycle < 10; ++vCycle) {
        void* const vFace = dlopen(vArgv[1], RTLD_NOW | RTLD_LOCAL);
        if (vFace == nullptr) {
            std::fprintf(stderr, "cycle %d: %s\n", vCycle, dlerror());
            return 2;
        }
        Dgemm const vDgemm = reinterpret_cast<Dgemm>(dlsym(vFace, "dgemm_"));
        if (vDgemm == nullptr || !ProductMatches(vDgemm, vCycle)) {
            std::fprintf(stderr, "cycle %d: no dgemm_, or other bits than reference's\n", vCycle);
            return 1;
        }
        dlclose(vFace);
        int const vNow = ThreadsNow();
        vMost = vNow > vMost ? vNow : vMost;
    }
    // The program's own thread, the face's two workers, and a sanitizer's thread or two.
    if (vMost > 5) {
        std::fprintf(stderr, "%d threads after the cycles: workers piled up\n", vMost);
        return 1;
    }
    void* const vFace = dlopen(vArgv[1], RTLD_NOW | RTLD_LOCAL);
    Dgemm const vDgemm =
        vFace != nullptr ? reinterpret_cast<Dgemm>(dlsym(vFace, "dgemm_")) : nullptr;
    if (vDgemm == nullptr) {
        std::fprintf(stderr, "reopening: %s\n", dlerror());
        return 2;
    }
    pid_t const vChild = fork();
    if (vChild == 0) {
        _exit(ProductMatches(vDgemm, 100) && ProductMatches(vDgemm, 101) ? 0 : 1);
    }
    int vStatus = 0;
    if (vChild < 0 || waitpid(vChild, &vStatus, 0) != vChild || !WIFEXITED(vStatus) ||
        WEXITSTATUS(vStatus) != 0) {
        std::fprintf(stderr, "the forked child's products failed (status %d)\n", vStatus);
        return 1;
    }
    if (!ProductMatches(vDgemm, 102)) {
        std::fprintf(stderr, "the parent's product after the fork had other bits\n");
        return 1;
    }
    std::printf("10 load-multiply-unload cycles, at most %d threads; a forked child multiplied\n",
                vMost);
    return 0;
}
