// The memory-bound operations (construction, copy, assignment, fill) against the same work
// element by element through operator() and against std::vector, whose copy is also the
// transpose's yardstick.

#include "BenchCommon.h"

#include <cstddef>
#include <vector>

namespace rmat_bench {
namespace {

// --- zero-filled construction ------------------------------------------------------------

void Construct_RMat(benchmark::State& vState)
{
    // Comes before the first allocation, so that the memory setting already holds for every matrix
    // the loop makes.
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    for (auto _ : vState) {
        RMat vMat(vN, vN);
        // The matrix is destroyed at the end of each pass, so the time covers releasing the
        // storage as well as making and zeroing it.
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

// What construction cost when every zero went through the checked access.
void Construct_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    // Elements returns a double, which holds these squares exactly: 2048 gives 4194304, so the
    // cast loses nothing.
    std::size_t const vCount = static_cast<std::size_t>(Elements(vState));
    for (auto _ : vState) {
        // new double[] without an initialiser leaves the values unset, so the loops below are the
        // only zeroing timed. Nothing here deletes the array: the matrix has to release it.
        RMat vMat(new double[vCount], vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vMat(vI, vJ) = 0.0;
            }
        }
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

void Construct_Vector(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    std::size_t const vCount = static_cast<std::size_t>(Elements(vState));
    for (auto _ : vState) {
        // The sized constructor sets every element to 0.0, so this is the same work as the
        // zero-filled matrix.
        std::vector<double> vVector(vCount);
        benchmark::DoNotOptimize(vVector.data());
    }
    SetBytes(vState, 1);
}

// --- copies --------------------------------------------------------------------------------

void Copy_RMat(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    RMat vSource = Counting(static_cast<int>(vState.range(0)));
    for (auto _ : vState) {
        RMat vCopy(vSource);
        benchmark::DoNotOptimize(&vCopy(1, 1));
    }
    // Two per element, one double read and one written: n = 1024 counts 1048576 x 2 x 8 = 16777216
    // bytes a pass.
    SetBytes(vState, 2);
}

// The target is built inside the loop, so it is zero-filled first and then overwritten. That extra
// pass of writes is in the time but not in the two doubles per element that are reported.
void Copy_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vSource = Counting(vN);
    for (auto _ : vState) {
        RMat vCopy(vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vCopy(vI, vJ) = vSource(vI, vJ);
            }
        }
        benchmark::DoNotOptimize(&vCopy(1, 1));
    }
    SetBytes(vState, 2);
}

// Takes the kind of memory as a parameter because it is registered for both; the matrix copies
// above run in hot memory only.
void Copy_Vector(benchmark::State& vState, Memory vMemory)
{
    UseMemory(vState, vMemory);
    std::vector<double> const vSource(static_cast<std::size_t>(Elements(vState)), 0.25);
    for (auto _ : vState) {
        std::vector<double> vCopy(vSource);
        benchmark::DoNotOptimize(vCopy.data());
    }
    SetBytes(vState, 2);
}

// Source and target both exist, with equal shapes, before timing starts, so unlike Copy_RMat no
// construction of a new matrix object is timed.
void Assign_RMat(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vSource = Counting(vN);
    RMat vTarget(vN, vN);
    for (auto _ : vState) {
        vTarget = vSource;
        benchmark::DoNotOptimize(&vTarget(1, 1));
    }
    SetBytes(vState, 2);
}

// With the target built once outside the loop, a pass is just n x n reads and writes through
// operator(), without the zero fill that Copy_ElementWise also pays for.
void Assign_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vSource = Counting(vN);
    RMat vTarget(vN, vN);
    for (auto _ : vState) {
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vTarget(vI, vJ) = vSource(vI, vJ);
            }
        }
        benchmark::DoNotOptimize(&vTarget(1, 1));
    }
    SetBytes(vState, 2);
}

// The sizes match, so vector assignment copies into the capacity it already has, and no allocation
// falls inside the loop.
void Assign_Vector(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    std::size_t const vCount = static_cast<std::size_t>(Elements(vState));
    std::vector<double> const vSource(vCount, 0.25);
    std::vector<double> vTarget(vCount);
    for (auto _ : vState) {
        vTarget = vSource;
        benchmark::DoNotOptimize(vTarget.data());
    }
    SetBytes(vState, 2);
}

// --- fill ----------------------------------------------------------------------------------

void Fill_RMat(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vMat(vN, vN);
    for (auto _ : vState) {
        // The bytes of 1.5 are not all alike, so this fill cannot become a plain memset, as a fill
        // with zeros could.
        vMat = 1.5;
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

void Fill_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vMat(vN, vN);
    for (auto _ : vState) {
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vMat(vI, vJ) = 1.5;
            }
        }
        // Every pass stores the same values; making the storage observable here keeps the compiler
        // from dropping the repeated stores.
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

}  // namespace

// The size macro supplies the calls after the arrow: doubling from 16 to 2048 gives eight sizes,
// timed by the wall clock.
BENCHMARK(Construct_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Construct_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Construct_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_ElementWise)->RMAT_SIZES(kMaxSize);
// Goes on to 4096 and adds 768 and 1000, the sizes the transposes use, so that the two can be
// compared size by size.
BENCHMARK_CAPTURE(Copy_Vector, Hot, Memory::Hot)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Copy_Vector, Fresh, Memory::Fresh)->RMAT_SIZES(kMaxTransposeSize);
BENCHMARK(Assign_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Fill_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Fill_ElementWise)->RMAT_SIZES(kMaxSize);

}  // namespace rmat_bench
