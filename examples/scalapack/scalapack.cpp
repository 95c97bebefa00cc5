// ScaLAPACK across ranks with the BLAS face under every rank: a distributed product (pdgemm)
// and a distributed solve (pdgesv) of an n x n system, on as square a process grid as the rank
// count allows. ScaLAPACK does every local step through the BLAS, so with librmatblas
// preloaded each rank computes exactly what it would over reference BLAS, only faster.
//
// Build it with the project (Debian: libscalapack-openmpi-dev and openmpi-bin), then run it
// on four ranks of this machine with the face preloaded into each:
//
//   cmake --build build --target rmat_example_scalapack
//   cd build && face=$PWD/librmatblas.so.1 example=examples/scalapack/rmat_example_scalapack
//   mpirun -np 4 -x RMAT_NUM_THREADS=1 -x LD_PRELOAD=$face $example 2000 64
//
// (add --allow-run-as-root as root, --oversubscribe for more ranks than cores; across
// machines, a hostfile, with the face at the same path on each). The arguments are n and the
// block size, 1000 and 64 if left out. Its result is fixed by the grid and the block size:
// the same bits on any machine for the same two, other bits for others.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
void Cblacs_pinfo(int* vRank, int* vProcesses);
void Cblacs_get(int vContext, int vWhat, int* vValue);
void Cblacs_gridinit(int* vContext, char const* vOrder, int vRows, int vCols);
void Cblacs_gridinfo(int vContext, int* vRows, int* vCols, int* vRow, int* vCol);
void Cblacs_gridexit(int vContext);
void Cblacs_exit(int vContinue);
void Cblacs_barrier(int vContext, char const* vScope);
int numroc_(int const* vN, int const* vNb, int const* vProc, int const* vSrc, int const* vProcs);
void descinit_(int* vDesc, int const* vM, int const* vN, int const* vMb, int const* vNb,
               int const* vRowSrc, int const* vColSrc, int const* vContext, int const* vLld,
               int* vInfo);
void pdgemm_(char const* vTransA, char const* vTransB, int const* vM, int const* vN, int const* vK,
             double const* vAlpha, double const* vA, int const* vIa, int const* vJa,
             int const* vDescA, double const* vB, int const* vIb, int const* vJb, int const* vDescB,
             double const* vBeta, double* vC, int const* vIc, int const* vJc, int const* vDescC);
void pdgesv_(int const* vN, int const* vNrhs, double* vA, int const* vIa, int const* vJa,
             int const* vDescA, int* vIpiv, double* vB, int const* vIb, int const* vJb,
             int const* vDescB, int* vInfo);
// A Fortran routine: its character argument's length follows the others, as Fortran passes it.
double pdlange_(char const* vNorm, int const* vM, int const* vN, double const* vA, int const* vIa,
                int const* vJa, int const* vDesc, double* vWork, std::size_t vNormLength);
}

namespace {

int const kZero = 0;
int const kOne = 1;

struct Grid {
    int mContext = 0;
    int mRows = 0;
    int mCols = 0;
    int mRow = 0;
    int mCol = 0;
};

// Seconds since vStart once every rank has got here: the time of the slowest rank.
double SecondsSince(Grid const& vGrid, std::chrono::steady_clock::time_point vStart)
{
    Cblacs_barrier(vGrid.mContext, "All");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - vStart).count();
}

// One rank's share of an n x n-columns matrix in nb x nb blocks dealt round the grid, and the
// descriptor that tells ScaLAPACK so. Element (i, j) of the whole (from 0) is vValue(i, j).
template <class Value>
std::vector<double> Share(Grid const& vGrid, int vN, int vCols, int vNb, int* vDesc, Value vValue)
{
    int const vLocalRows = numroc_(&vN, &vNb, &vGrid.mRow, &kZero, &vGrid.mRows);
    int const vLocalCols = numroc_(&vCols, &vNb, &vGrid.mCol, &kZero, &vGrid.mCols);
    int const vLld = vLocalRows > 1 ? vLocalRows : 1;
    int vInfo = 0;
    descinit_(vDesc, &vN, &vCols, &vNb, &vNb, &kZero, &kZero, &vGrid.mContext, &vLld, &vInfo);
    std::vector<double> vLocal(static_cast<std::size_t>(vLld) *
                               static_cast<std::size_t>(vLocalCols));
    for (int vLj = 0; vLj < vLocalCols; ++vLj) {
        // Local column vLj is in local block vLj / vNb, the grid's (that * columns + mine)th.
        int const vJ = ((vLj / vNb) * vGrid.mCols + vGrid.mCol) * vNb + vLj % vNb;
        for (int vLi = 0; vLi < vLocalRows; ++vLi) {
            int const vI = ((vLi / vNb) * vGrid.mRows + vGrid.mRow) * vNb + vLi % vNb;
            vLocal[static_cast<std::size_t>(vLi) +
                   static_cast<std::size_t>(vLj) * static_cast<std::size_t>(vLld)] = vValue(vI, vJ);
        }
    }
    return vLocal;
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    int const vN = vArgc > 1 ? std::atoi(vArgv[1]) : 1000;
    int const vNb = vArgc > 2 ? std::atoi(vArgv[2]) : 64;
    int vRank = 0;
    int vProcesses = 0;
    Cblacs_pinfo(&vRank, &vProcesses);

    // The squarest grid: its rows the largest divisor of the rank count not above its root.
    Grid vGrid;
    vGrid.mRows = static_cast<int>(std::sqrt(static_cast<double>(vProcesses)));
    while (vProcesses % vGrid.mRows != 0) {
        --vGrid.mRows;
    }
    vGrid.mCols = vProcesses / vGrid.mRows;
    Cblacs_get(-1, 0, &vGrid.mContext);
    Cblacs_gridinit(&vGrid.mContext, "Row", vGrid.mRows, vGrid.mCols);
    Cblacs_gridinfo(vGrid.mContext, &vGrid.mRows, &vGrid.mCols, &vGrid.mRow, &vGrid.mCol);

    // A well-conditioned matrix (a strong diagonal) and n x n B.
    int vDescA[9];
    int vDescB[9];
    auto const vMatrix = [vN](int vI, int vJ) {
        return (vI == vJ ? vN : 0) + static_cast<double>((vI * 7 + vJ * 13) % 17 - 8) / 8.0;
    };
    auto const vRhs = [](int vI, int vJ) { return static_cast<double>((vI + 3 * vJ) % 11) - 5.0; };
    std::vector<double> vA = Share(vGrid, vN, vN, vNb, vDescA, vMatrix);
    std::vector<double> const vB = Share(vGrid, vN, vN, vNb, vDescB, vRhs);

    // C = A B: each rank's block of C is a sum of local dgemm_ calls, one per panel of k.
    int vDescC[9];
    std::vector<double> vC = Share(vGrid, vN, vN, vNb, vDescC, [](int, int) { return 0.0; });
    double const vOneValue = 1.0;
    double const vZeroValue = 0.0;
    Cblacs_barrier(vGrid.mContext, "All");
    auto vStart = std::chrono::steady_clock::now();
    pdgemm_("N", "N", &vN, &vN, &vN, &vOneValue, vA.data(), &kOne, &kOne, vDescA, vB.data(), &kOne,
            &kOne, vDescB, &vZeroValue, vC.data(), &kOne, &kOne, vDescC);
    double const vProductSeconds = SecondsSince(vGrid, vStart);

    // A x = c for C's first column c, so x should come back as B's: LU with partial pivoting,
    // then two triangular solves.
    std::vector<double> vX = vC;
    int const vRhs1 = 1;
    // The pivots: one per local row, and room for one more block, as pdgesv asks.
    std::vector<int> vIpiv(
        static_cast<std::size_t>(numroc_(&vN, &vNb, &vGrid.mRow, &kZero, &vGrid.mRows) + vNb));
    int vInfo = 0;
    Cblacs_barrier(vGrid.mContext, "All");
    vStart = std::chrono::steady_clock::now();
    pdgesv_(&vN, &vRhs1, vA.data(), &kOne, &kOne, vDescA, vIpiv.data(), vX.data(), &kOne, &kOne,
            vDescC, &vInfo);
    double const vSolveSeconds = SecondsSince(vGrid, vStart);

    // How far x is from B's first column, largest element (every rank takes part in the norm).
    for (std::size_t vK = 0; vK < vX.size(); ++vK) {
        vX[vK] -= vB[vK];
    }
    double const vError = pdlange_("M", &vN, &vRhs1, vX.data(), &kOne, &kOne, vDescC, nullptr, 1);
    bool const vSolved = vInfo == 0 && vError < 1e-10;
    if (vRank == 0) {
        std::printf("%d ranks on a %d x %d grid, n = %d in blocks of %d\n", vProcesses, vGrid.mRows,
                    vGrid.mCols, vN, vNb);
        // The usual counts: 2 n^3 for the product, 2/3 n^3 for the factorisation.
        double const vCube =
            static_cast<double>(vN) * static_cast<double>(vN) * static_cast<double>(vN);
        std::printf("pdgemm %.3f s (%.1f GFLOP/s), pdgesv %.3f s (%.1f GFLOP/s)\n", vProductSeconds,
                    2.0 * vCube / vProductSeconds * 1e-9, vSolveSeconds,
                    2.0 / 3.0 * vCube / vSolveSeconds * 1e-9);
        std::printf("largest |x - b| = %g: %s\n", vError, vSolved ? "solved" : "NOT SOLVED");
    }
    Cblacs_gridexit(vGrid.mContext);
    Cblacs_exit(0);
    return vSolved ? 0 : 1;
}
