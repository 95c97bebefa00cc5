// HiddenLengths: every routine of a BLAS library that takes character arguments, called as
// ScaLAPACK's PBLAS (and many C programs) call it: without the hidden lengths that Fortran
// passes after the other arguments. On x86-64 those lengths would lie on the stack just past
// the last argument, in what is then the caller's own frame; a routine that stores into
// them (a compiler's tail call reusing its incoming argument area does) overwrites the
// caller's locals, and PBLAS then computes with a return address for a pointer. Reference
// BLAS leaves those words alone, and so must the face.
//
//   HiddenLengths LIBRARY    exit 1, naming each routine that wrote past its arguments
//
// Each call goes through a trampoline that lays out the stack arguments itself, with guard
// words where the lengths would be, so that what the routine stores there is seen.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// CallGuarded(routine, arguments, count, guards): calls routine with the count pointer-sized
// arguments (the first six in registers, the rest on the stack, as the x86-64 System V
// convention has it), the four guard words laid out right after the stack arguments, and
// copies the guards back after the call.
extern "C" void RmatCallGuarded(void const* vRoutine, std::uint64_t const* vArguments,
                                std::uint64_t vCount, std::uint64_t* vGuards);

asm(R"(
    .text
    .globl RmatCallGuarded
    .type RmatCallGuarded, @function
RmatCallGuarded:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rdi, %r12
    movq %rsi, %r13
    movq %rdx, %r14
    movq %rcx, %rbx
    # Stack arguments: those past the sixth.
    xorq %r15, %r15
    cmpq $6, %r14
    jbe 1f
    leaq -6(%r14), %r15
1:
    leaq 4(%r15), %rax
    shlq $3, %rax
    subq %rax, %rsp
    andq $-16, %rsp
    xorq %rcx, %rcx
2:
    cmpq %r15, %rcx
    jae 3f
    movq 48(%r13,%rcx,8), %rax
    movq %rax, (%rsp,%rcx,8)
    incq %rcx
    jmp 2b
3:
    xorq %rcx, %rcx
4:
    movq (%rbx,%rcx,8), %rax
    leaq (%r15,%rcx), %rdx
    movq %rax, (%rsp,%rdx,8)
    incq %rcx
    cmpq $4, %rcx
    jb 4b
    movq 0(%r13), %rdi
    movq 8(%r13), %rsi
    movq 16(%r13), %rdx
    movq 24(%r13), %rcx
    movq 32(%r13), %r8
    movq 40(%r13), %r9
    xorl %eax, %eax
    call *%r12
    xorq %rcx, %rcx
5:
    leaq (%r15,%rcx), %rdx
    movq (%rsp,%rdx,8), %rax
    movq %rax, (%rbx,%rcx,8)
    incq %rcx
    cmpq $4, %rcx
    jb 5b
    leaq -40(%rbp), %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size RmatCallGuarded, .-RmatCallGuarded
    .section .note.GNU-stack,"",@progbits
    .text
)");

namespace {

constexpr std::uint64_t kGuard = 0x5A5A5A5A5A5A5A5AULL;

// Operands for every routine: small enough to check quickly, valid for each (a triangle with
// a strong diagonal to solve with, band widths of one, packed triangles of three columns).
struct Operands {
    char mN = 'N';
    char mU = 'U';
    char mL = 'L';
    char mT = 'T';
    int mThree = 3;
    int mOne = 1;
    double mAlpha = 0.5;
    double mBeta = 0.25;
    double mA[9] = {2, 0.5, 0.5, 0.5, 2, 0.5, 0.5, 0.5, 2};
    double mB[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double mC[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    double mX[3] = {1, 2, 3};
    double mY[3] = {3, 2, 1};
    double mPacked[6] = {2, 0.5, 2, 0.5, 0.5, 2};
};

struct Case {
    char const* mName;
    std::vector<void const*> mArguments;
};

std::vector<Case> Cases(Operands& vO)
{
    void const* const vN = &vO.mN;
    void const* const vU = &vO.mU;
    void const* const vL = &vO.mL;
    void const* const vT = &vO.mT;
    void const* const v3 = &vO.mThree;
    void const* const v1 = &vO.mOne;
    void const* const vAl = &vO.mAlpha;
    void const* const vBe = &vO.mBeta;
    void const* const vA = vO.mA;
    void const* const vB = vO.mB;
    void const* const vC = vO.mC;
    void const* const vX = vO.mX;
    void const* const vY = vO.mY;
    void const* const vP = vO.mPacked;
    return {
        {"dgemm_", {vN, vT, v3, v3, v3, vAl, vA, v3, vB, v3, vBe, vC, v3}},
        {"dsymm_", {vL, vU, v3, v3, vAl, vA, v3, vB, v3, vBe, vC, v3}},
        {"dsyrk_", {vU, vN, v3, v3, vAl, vA, v3, vBe, vC, v3}},
        {"dsyr2k_", {vL, vT, v3, v3, vAl, vA, v3, vB, v3, vBe, vC, v3}},
        {"dtrmm_", {vL, vU, vN, vN, v3, v3, vAl, vA, v3, vB, v3}},
        {"dtrsm_", {vL, vU, vN, vN, v3, v3, vAl, vA, v3, vB, v3}},
        {"dgemv_", {vN, v3, v3, vAl, vA, v3, vX, v1, vBe, vY, v1}},
        {"dgbmv_", {vN, v3, v3, v1, v1, vAl, vA, v3, vX, v1, vBe, vY, v1}},
        {"dsymv_", {vU, v3, vAl, vA, v3, vX, v1, vBe, vY, v1}},
        {"dsbmv_", {vU, v3, v1, vAl, vA, v3, vX, v1, vBe, vY, v1}},
        {"dspmv_", {vU, v3, vAl, vP, vX, v1, vBe, vY, v1}},
        {"dtrmv_", {vU, vN, vN, v3, vA, v3, vX, v1}},
        {"dtbmv_", {vU, vN, vN, v3, v1, vA, v3, vX, v1}},
        {"dtpmv_", {vU, vN, vN, v3, vP, vX, v1}},
        {"dtrsv_", {vU, vN, vN, v3, vA, v3, vX, v1}},
        {"dtbsv_", {vU, vN, vN, v3, v1, vA, v3, vX, v1}},
        {"dtpsv_", {vU, vN, vN, v3, vP, vX, v1}},
        {"dsyr_", {vU, v3, vAl, vX, v1, vA, v3}},
        {"dspr_", {vU, v3, vAl, vX, v1, vP}},
        {"dsyr2_", {vU, v3, vAl, vX, v1, vY, v1, vA, v3}},
        {"dspr2_", {vU, v3, vAl, vX, v1, vY, v1, vP}},
    };
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    if (vArgc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", vArgv[0]);
        return 2;
    }
    void* const vLibrary = dlopen(vArgv[1], RTLD_NOW | RTLD_LOCAL);
    if (vLibrary == nullptr) {
        std::fprintf(stderr, "FAILED: %s\n", dlerror());
        return 1;
    }
    int vFailed = 0;
    std::string vMissing;
    Operands vOperands;
    for (Case const& vCase : Cases(vOperands)) {
        void const* const vRoutine = dlsym(vLibrary, vCase.mName);
        if (vRoutine == nullptr) {
            vMissing += std::string(" ") + vCase.mName;
            continue;
        }
        std::vector<std::uint64_t> vWords;
        for (void const* vArgument : vCase.mArguments) {
            vWords.push_back(reinterpret_cast<std::uintptr_t>(vArgument));
        }
        std::uint64_t vGuards[4] = {kGuard, kGuard, kGuard, kGuard};
        RmatCallGuarded(vRoutine, vWords.data(), vWords.size(), vGuards);
        for (int vK = 0; vK < 4; ++vK) {
            if (vGuards[vK] != kGuard) {
                std::printf("FAILED: %s wrote %016" PRIx64 " into word %d past its %zu arguments\n",
                            vCase.mName, vGuards[vK], vK + 1, vCase.mArguments.size());
                vFailed = 1;
            }
        }
    }
    if (!vMissing.empty()) {
        std::printf("not in %s:%s\n", vArgv[1], vMissing.c_str());
    }
    if (vFailed == 0) {
        std::printf("passed: no routine wrote past its arguments\n");
    }
    return vFailed;
}
