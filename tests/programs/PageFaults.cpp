// Serves page faults on a product's operands, as lazy loaders and garbage collectors do: the
// operands' pages are protected, and a SIGSEGV handler opens the page that faulted and
// returns. With the product shared among threads, a worker that faults must reach the
// handler too (with the asynchronous signals still blocked), and the bits must be those of
// one thread. Prints the faults served; exit status 0 when the bits held and a worker was
// among the threads that faulted.
#include <RMat.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::uintptr_t gPage = 0;
// The protected pages of each operand, [low, high).
struct Shut {
    std::uintptr_t mLow;
    std::uintptr_t mHigh;
};
Shut gShut[2] = {};
pthread_t gMain;
std::atomic<long> gFaults{0};
std::atomic<long> gWorkerFaults{0};
// Faults on workers that had an asynchronous signal open, which is meant for the program's
// own threads.
std::atomic<long> gWorkersOpenToSignals{0};

void OpenPage(int vSignal, siginfo_t* vInfo, void* /*vContext*/)
{
    auto const vAddress = reinterpret_cast<std::uintptr_t>(vInfo->si_addr);
    bool vOurs = false;
    for (Shut const& vShut : gShut) {
        vOurs = vOurs || (vAddress >= vShut.mLow && vAddress < vShut.mHigh);
    }
    if (!vOurs) {
        signal(vSignal, SIG_DFL);  // not ours: the fault comes again and ends the program
        return;
    }
    mprotect(reinterpret_cast<void*>(vAddress & ~(gPage - 1)), gPage, PROT_READ | PROT_WRITE);
    gFaults.fetch_add(1);
    if (pthread_equal(pthread_self(), gMain) == 0) {
        gWorkerFaults.fetch_add(1);
        sigset_t vMask;
        pthread_sigmask(SIG_BLOCK, nullptr, &vMask);
        static int const kAsynchronous[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGALRM};
        for (int const vAsynchronous : kAsynchronous) {
            if (sigismember(&vMask, vAsynchronous) != 1) {
                gWorkersOpenToSignals.fetch_add(1);
            }
        }
    }
}

// The whole pages inside vMat's elements.
Shut PagesOf(RMat& vMat)
{
    auto const vBegin = reinterpret_cast<std::uintptr_t>(&vMat(1, 1));
    std::uintptr_t const vEnd = vBegin + sizeof(double) * static_cast<std::size_t>(vMat.NumRows()) *
                                             static_cast<std::size_t>(vMat.NumCols());
    return Shut{(vBegin + gPage - 1) & ~(gPage - 1), vEnd & ~(gPage - 1)};
}

void Protect(Shut const& vShut, int vAccess)
{
    mprotect(reinterpret_cast<void*>(vShut.mLow), vShut.mHigh - vShut.mLow, vAccess);
}

RMat Filled(int vRows, int vCols, std::uint32_t vState)
{
    RMat vMat(vRows, vCols);
    for (int vJ = 1; vJ <= vCols; ++vJ) {
        for (int vI = 1; vI <= vRows; ++vI) {
            vState = vState * 1664525U + 1013904223U;
            vMat(vI, vJ) = static_cast<double>(vState >> 8) / 16777216.0 - 0.37;
        }
    }
    return vMat;
}

}  // namespace

int main()
{
    gPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    gMain = pthread_self();
    RMat vA = Filled(400, 380, 1);
    RMat vB = Filled(380, 390, 2);
    RMat::SetNumThreads(1);
    RMat const vWant = vA * vB;
    gShut[0] = PagesOf(vA);
    gShut[1] = PagesOf(vB);

    struct sigaction vAction;
    std::memset(&vAction, 0, sizeof vAction);
    vAction.sa_sigaction = OpenPage;
    vAction.sa_flags = SA_SIGINFO;
    sigemptyset(&vAction.sa_mask);
    if (sigaction(SIGSEGV, &vAction, nullptr) != 0) {
        std::perror("sigaction");
        return 2;
    }

    RMat::SetNumThreads(2);
    int vRounds = 0;
    bool vSame = true;
    // A worker joins a product at once when it is awake, but may sleep through a round on a
    // busy machine; rounds go on until one has faulted.
    for (; vRounds < 100 && vSame && (vRounds < 3 || gWorkerFaults.load() == 0); ++vRounds) {
        for (Shut const& vShut : gShut) {
            Protect(vShut, PROT_NONE);
        }
        RMat const vGot = vA * vB;
        vSame = std::memcmp(&vWant(1, 1), &vGot(1, 1), sizeof(double) * 400 * 390) == 0;
        // Pages nobody read stay shut: open them before the next round (and before the end).
        for (Shut const& vShut : gShut) {
            Protect(vShut, PROT_READ | PROT_WRITE);
        }
    }
    std::printf("%d rounds, %ld faults served, %ld of them on workers\n", vRounds, gFaults.load(),
                gWorkerFaults.load());
    if (!vSame) {
        std::fprintf(stderr, "the product's bits changed\n");
        return 1;
    }
    if (gWorkersOpenToSignals.load() != 0) {
        std::fprintf(stderr, "a worker had an asynchronous signal open\n");
        return 4;
    }
    return gWorkerFaults.load() > 0 ? 0 : 3;
}
