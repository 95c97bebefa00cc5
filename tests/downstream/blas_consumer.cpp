// A program that knows BLAS and not RMat: it declares reference BLAS's dgemm itself, as
// Fortran's calling convention has it, and links librmatblas alone.
#include <cstdio>

extern "C" void dgemm_(char const* vTransA, char const* vTransB, int const* vM, int const* vN,
                       int const* vK, double const* vAlpha, double const* vA, int const* vLda,
                       double const* vB, int const* vLdb, double const* vBeta, double* vC,
                       int const* vLdc);

// A B with A = [1 2; 3 4] and B = [5 6; 7 8], column-major: B A would print 23 34 / 31 46.
int main()
{
    double const vA[] = {1, 3, 2, 4};
    double const vB[] = {5, 7, 6, 8};
    double vC[] = {-1, -1, -1, -1};
    int const vTwo = 2;
    double const vOne = 1;
    double const vZero = 0;
    dgemm_("N", "N", &vTwo, &vTwo, &vTwo, &vOne, vA, &vTwo, vB, &vTwo, &vZero, vC, &vTwo);
    std::printf("%g %g\n%g %g\n", vC[0], vC[2], vC[1], vC[3]);
    return 0;
}
