// The cut of a product among threads (ProductSplit.h): the least work worth a task, and the
// blocks of C that end soonest on a number of threads. Apart from the loops that run a block.
#include "ProductSplit.h"

#include "ProductBlocks.h"

#include <algorithm>
#include <atomic>

namespace rmat_kernels {

namespace {

// Products below two grains run on the caller's thread. A worker still awake joins within a
// microsecond, but one that slept costs the caller 5 to 7 us to wake, and can take 200 us to
// join on a virtual machine (the caller does not wait for it, and takes the tasks that are
// left itself). A product shared among T threads ends up to T times sooner for that same
// cost, so the grain falls as the threads grow: 2^21 multiply-adds on two threads (about
// 100 us on one AVX2 core), where n = 96 and 128 cut for a helper that had gone to sleep took
// 1.1 to 1.6 times as long on Zen 5; 2^18 from 16 threads on. On 15 Zen 3 threads (AVX2, hot)
// that ran n = 128 to 256 1.6 to 3.6 times as fast as the grain of two threads, which had kept
// them on one or two threads.
constexpr std::size_t kGrainWork = std::size_t(1) << 22;
constexpr std::size_t kLeastGrain = std::size_t(1) << 18;

// The grain SetTaskGrain set, or 0 for the default. Never destroyed (it has no destructor), so
// a task still running while the program ends finds it intact.
std::atomic<std::size_t>& Grain() noexcept
{
    static std::atomic<std::size_t> sGrain{0};
    return sGrain;
}

}  // namespace

std::size_t TaskGrain() noexcept
{
    std::size_t const vSet = Grain().load(std::memory_order_relaxed);
    return vSet != 0 ? vSet : std::max(kLeastGrain, kGrainWork / ThreadLimit());
}

std::size_t LeastTaskGrain() noexcept
{
    std::size_t const vSet = Grain().load(std::memory_order_relaxed);
    return vSet != 0 ? vSet : kLeastGrain;
}

void SetTaskGrain(std::size_t vMultiplyAdds) noexcept
{
    Grain().store(vMultiplyAdds, std::memory_order_relaxed);
}

ProductSplit SplitProduct(TileKernel const& vKernel, std::size_t vM, std::size_t vP, std::size_t vN,
                          std::size_t vThreads) noexcept
{
    ProductSplit vBest = {vM, vN, 1, 1};
    double const vGrain = static_cast<double>(TaskGrain());
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    if (vThreads < 2 || !MayShare(vWork)) {
        return vBest;
    }
    std::size_t const vMaxTasks =
        static_cast<std::size_t>(std::min(4.0 * static_cast<double>(vThreads), vWork / vGrain));
    // Plain blocks are cut into columns only; tiled ones at tile edges, so that no tile is cut.
    bool const vColumnsOnly = PlainServes(vKernel, vM, vP, vN);
    std::size_t const vRowUnit = vColumnsOnly ? vM : vKernel.mMr;
    std::size_t const vColUnit = vColumnsOnly ? 1 : vKernel.mNr;
    // A task's time in multiply-adds: its arithmetic, and unless it runs straight from the
    // operands, packing its share of A once per slice of B's columns and its share of B
    // once, a packed element costing about as much as kPackCost multiply-adds (some 5% of a
    // large product on one core). Starting the helpers costs about one grain.
    constexpr double kPackCost = 16.0;
    double const vDepth = static_cast<double>(vP);
    auto vTaskCost = [&](std::size_t vRows, std::size_t vCols) {
        std::size_t const vSliceCount = (vCols + vKernel.mNc - 1) / vKernel.mNc;
        double const vSlices = static_cast<double>(vSliceCount);
        double const vR = static_cast<double>(vRows);
        double const vC = static_cast<double>(vCols);
        bool const vPacks =
            !vColumnsOnly && std::max(vRows, std::max(vCols, vP)) > vKernel.mDirectMax;
        return vR * vC * vDepth + (vPacks ? kPackCost * (vR * vSlices + vC) * vDepth : 0.0);
    };
    auto vCeil = [](std::size_t vA, std::size_t vB) { return (vA + vB - 1) / vB; };
    double const vUneven = vThreads > UsableCpusOnce() ? 0.5 : 0.0;
    double vBestTime = vTaskCost(vM, vN);
    std::size_t vBestTasks = 1;
    for (std::size_t vCols = 1; vCols <= std::min(vMaxTasks, vCeil(vN, vColUnit)); ++vCols) {
        std::size_t const vColStep = vCeil(vCeil(vN, vCols), vColUnit) * vColUnit;
        std::size_t const vColParts = vCeil(vN, vColStep);
        std::size_t const vMaxRows = vColumnsOnly ? 1 : vMaxTasks / vColParts;
        for (std::size_t vRows = 1; vRows <= std::min(vMaxRows, vCeil(vM, vRowUnit)); ++vRows) {
            std::size_t const vRowStep = vCeil(vCeil(vM, vRows), vRowUnit) * vRowUnit;
            std::size_t const vRowParts = vCeil(vM, vRowStep);
            std::size_t const vTasks = vRowParts * vColParts;
            double const vTaskWork =
                static_cast<double>(vRowStep) * static_cast<double>(vColStep) * vDepth;
            if (vTasks < 2 || vTasks > vMaxTasks || vTaskWork < vGrain) {
                continue;
            }
            // Tasks go to whichever thread is free: on cores that run alike, the last thread
            // ends after ceil(tasks / threads) of them. More threads than CPUs run unevenly,
            // taking turns on the cores, and end about half a task apart; small tasks even
            // that out. Among cuts that cost the same, the one with more tasks is kept.
            double const vTask = vTaskCost(std::min(vRowStep, vM), std::min(vColStep, vN));
            double const vRounds = static_cast<double>(vCeil(vTasks, vThreads));
            double const vTime = (vRounds + vUneven) * vTask + vGrain;
            if (vTime < vBestTime || (vTime == vBestTime && vTasks > vBestTasks)) {
                vBest = {vRowStep, vColStep, vRowParts, vColParts};
                vBestTime = vTime;
                vBestTasks = vTasks;
            }
        }
    }
    return vBest;
}

}  // namespace rmat_kernels
