#include "EigenNative.h"

#include <Eigen/Dense>

// The same loop as the default-flags Eigen benchmark, written out again on purpose: shared
// through a header, its instantiations built here with -march=native could be the ones the
// linker keeps for the other unit as well.
void EigenNativeProducts(benchmark::State& vState)
{
    Eigen::Index const vN = vState.range(0);
    Eigen::MatrixXd const vA = Eigen::MatrixXd::Constant(vN, vN, 0.25);
    Eigen::MatrixXd const vB = Eigen::MatrixXd::Constant(vN, vN, 0.5);
    for (auto _ : vState) {
        Eigen::MatrixXd const vC = vA * vB;
        benchmark::DoNotOptimize(vC.data());
    }
}

char const* EigenNativeFlags() noexcept
{
    return RMAT_BENCH_EIGEN_NATIVE_FLAGS;
}
