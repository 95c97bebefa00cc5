// The face never defines xerbla_ or cblas_xerbla itself: preloaded, it would take the place of
// the one the program relies on (reference LAPACK's stops the program on a bad argument, a
// test program's records it). They are looked up at the moment an error is reported where
// the loader would look for a BLAS's own call of them: in the process's global scope, which
// finds the program's own first, then its libraries'; then among the objects a library that
// was opened on its own (RTLD_LOCAL, as Python opens numpy's modules) brought along, starting
// from that library, where the face was called from.
#include "blas/Face.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#define RMAT_BLAS_LOOKUP 1
#endif

namespace rmat_blas {

namespace {

void* Lookup(char const* vName, void const* vCallSite) noexcept
{
#if defined(RMAT_BLAS_LOOKUP)
    if (void* const vGlobal = dlsym(RTLD_DEFAULT, vName)) {
        return vGlobal;
    }
    // The caller's own object and what it depends on: a handle for it, without loading
    // anything, searches exactly those.
    Dl_info vInfo;
    if (vCallSite == nullptr || dladdr(vCallSite, &vInfo) == 0 || vInfo.dli_fname == nullptr) {
        return nullptr;
    }
    void* const vCaller = dlopen(vInfo.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (vCaller == nullptr) {
        return nullptr;
    }
    void* const vFound = dlsym(vCaller, vName);
    // The object stays loaded: it called the face, and its handle only counted one more use.
    (void)dlclose(vCaller);
    return vFound;
#else
    (void)vName;
    (void)vCallSite;
    return nullptr;
#endif
}

// CBLAS's two flags, where the process has them (reference CBLAS defines them beside its
// routines; test programs read them in their handlers).
void SetCblasFlags(int vRowMajor, int vCallFromC, void const* vCallSite) noexcept
{
    if (int* const vRow = static_cast<int*>(Lookup("RowMajorStrg", vCallSite))) {
        *vRow = vRowMajor;
    }
    if (int* const vFromC = static_cast<int*>(Lookup("CBLAS_CallFromC", vCallSite))) {
        *vFromC = vCallFromC;
    }
}

// The parameter number reference's cblas_xerbla prints for a CBLAS routine's vInfo: in
// row-major, where the routine handed its Fortran counterpart some arguments in swapped
// places, the numbers of each swapped pair are swapped back (reference's own table).
int RowMajorNumber(int vInfo, char const* vRoutine) noexcept
{
    struct Swap {
        char const* mName;
        int mFirst[2];
        int mSecond[2];
    };
    static Swap const kSwaps[] = {
        {"gemm", {4, 9}, {5, 11}}, {"symm", {4, 0}, {5, 0}}, {"trmm", {6, 0}, {7, 0}},
        {"trsm", {6, 0}, {7, 0}},  {"gemv", {3, 0}, {4, 0}}, {"gbmv", {3, 5}, {4, 6}},
        {"ger", {2, 6}, {3, 8}},
    };
    for (Swap const& vSwap : kSwaps) {
        if (std::strstr(vRoutine, vSwap.mName) == nullptr) {
            continue;
        }
        for (int vPair = 0; vPair < 2; ++vPair) {
            if (vInfo != 0 && vInfo == vSwap.mFirst[vPair]) {
                return vSwap.mSecond[vPair];
            }
            if (vInfo != 0 && vInfo == vSwap.mSecond[vPair]) {
                return vSwap.mFirst[vPair];
            }
        }
        break;
    }
    return vInfo;
}

// The text reference's handlers write when the program has none of its own.
void WriteMessage(int vInfo, char const* vRoutine, Caller vCaller) noexcept
{
    int const vNumber = vCaller == Caller::CblasRowMajor ? RowMajorNumber(vInfo, vRoutine) : vInfo;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    (void)std::fprintf(stderr, "Parameter %d to routine %s was incorrect\n", vNumber, vRoutine);
}

}  // namespace

void ReportXerbla(char const (&vName)[7], int vInfo, Caller vCaller, void const* vCallSite) noexcept
{
    using Xerbla = void (*)(char const*, int const*, std::size_t);
    // An object's address and a function's share a representation on every platform that has
    // dlsym, which is what POSIX requires of it.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    Xerbla const vHandler = reinterpret_cast<Xerbla>(Lookup("xerbla_", vCallSite));
    bool const vCblas = vCaller != Caller::Fortran;
    if (vHandler == nullptr) {
        // Reference's message; through CBLAS, its handler words it with CBLAS's name and number.
        if (vCblas) {
            char vRoutine[16] = "cblas_";
            for (std::size_t vI = 0; vI < 6 && vName[vI] != ' '; ++vI) {
                char const vChar = vName[vI];
                vRoutine[6 + vI] =
                    vChar >= 'A' && vChar <= 'Z' ? static_cast<char>(vChar - 'A' + 'a') : vChar;
            }
            // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-array-to-pointer-decay)
            WriteMessage(vInfo + 1, vRoutine, vCaller);
        } else {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-array-to-pointer-decay)
            WriteMessage(vInfo, vName, vCaller);
        }
        return;
    }
    if (vCblas) {
        SetCblasFlags(vCaller == Caller::CblasRowMajor ? 1 : 0, 1, vCallSite);
    }
    vHandler(static_cast<char const*>(vName), &vInfo, 6);
    if (vCblas) {
        SetCblasFlags(0, 0, vCallSite);
    }
}

void ReportCblas(int vInfo, char const* vRoutine, char const* vForm, int vValue, Caller vCaller,
                 void const* vCallSite) noexcept
{
    using CblasXerbla = void (*)(int, char const*, char const*, ...);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    CblasXerbla const vHandler = reinterpret_cast<CblasXerbla>(Lookup("cblas_xerbla", vCallSite));
    if (vHandler == nullptr) {
        WriteMessage(vInfo, vRoutine, vCaller);
        // vForm is one of the face's own texts, whose one conversion is a %d.
        char const* const vAt = std::strstr(vForm, "%d");
        if (vAt == nullptr) {
            (void)std::fputs(vForm, stderr);
            return;
        }
        (void)std::fwrite(vForm, 1, static_cast<std::size_t>(vAt - vForm), stderr);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
        (void)std::fprintf(stderr, "%d%s", vValue, vAt + 2);
        return;
    }
    SetCblasFlags(vCaller == Caller::CblasRowMajor ? 1 : 0, 1, vCallSite);
    // cblas_xerbla takes its message's values as C's variable arguments.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    vHandler(vInfo, vRoutine, vForm, vValue);
    SetCblasFlags(0, 0, vCallSite);
}

}  // namespace rmat_blas
