// The face never defines xerbla_ or cblas_xerbla itself: preloaded, it would take the place of
// the one the program relies on (reference LAPACK's stops the program on a bad argument, a
// test program's records it). They are looked up at the moment an error is reported where
// the loader would look for a BLAS's own call of them: in the process's global scope, which
// finds the program's own first, then its libraries'; then among the objects a library that
// was opened on its own (RTLD_LOCAL, as Python opens numpy's modules) brought along, starting
// from that library, where the face was called from.
#include "blas/Errors.h"

#include <cstddef>
#include <cstdio>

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

// The parameter number reference's CBLAS reports for a Fortran routine's vInfo: one more, for
// the layout argument, and for a row-major gemm, whose A and B swapped places, the numbers of
// the two swapped again.
int CblasNumber(int vInfo, Caller vCaller) noexcept
{
    int vNumber = vInfo + 1;
    if (vCaller == Caller::CblasRowMajor) {
        switch (vNumber) {
        case 4: return 5;
        case 5: return 4;
        case 9: return 11;
        case 11: return 9;
        default: break;
        }
    }
    return vNumber;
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
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-bounds-array-to-pointer-decay)
            (void)std::fprintf(stderr, "Parameter %d to routine %s was incorrect\n",
                               CblasNumber(vInfo, vCaller), static_cast<char const*>(vRoutine));
        } else {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-bounds-array-to-pointer-decay)
            (void)std::fprintf(stderr, "Parameter %d to routine %s was incorrect\n", vInfo, vName);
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

void ReportCblas(int vInfo, char const* vRoutine, BadSetting vSetting, int vValue, Caller vCaller,
                 void const* vCallSite) noexcept
{
    char const* vForm = "Illegal layout setting, %d\n";
    if (vSetting == BadSetting::TransA) {
        vForm = "Illegal TransA setting, %d\n";
    } else if (vSetting == BadSetting::TransB) {
        vForm = "Illegal TransB setting, %d\n";
    }
    using CblasXerbla = void (*)(int, char const*, char const*, ...);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    CblasXerbla const vHandler = reinterpret_cast<CblasXerbla>(Lookup("cblas_xerbla", vCallSite));
    if (vHandler == nullptr) {
        char const* vWhat = "layout";
        if (vSetting == BadSetting::TransA) {
            vWhat = "TransA";
        } else if (vSetting == BadSetting::TransB) {
            vWhat = "TransB";
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-bounds-array-to-pointer-decay)
        (void)std::fprintf(stderr,
                           "Parameter %d to routine %s was incorrect\nIllegal %s setting, %d\n",
                           vInfo, vRoutine, vWhat, vValue);
        return;
    }
    SetCblasFlags(vCaller == Caller::CblasRowMajor ? 1 : 0, 1, vCallSite);
    // cblas_xerbla takes its message's values as C's variable arguments.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    vHandler(vInfo, vRoutine, vForm, vValue);
    SetCblasFlags(0, 0, vCallSite);
}

}  // namespace rmat_blas
