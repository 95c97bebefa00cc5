// Arms the failing array operator new from the environment, so that a whole program can be
// run with its Nth array allocation failing:
//   RMAT_FAIL_ARRAY_NEW=N          the array allocation to fail (1-based); unset: none
//   RMAT_FAIL_MODE=once|from       fail only that one, or that one and all after it
//   RMAT_ALLOCATION_REPORT=path    at a normal exit, write "<requested> <still live>" there

#include "FailingNew.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char const* gReportPath = nullptr;

void Report()
{
    if (std::FILE* vFile = std::fopen(gReportPath, "w")) {
        std::fprintf(vFile, "%zu %zu\n", rmat_test::ArrayNewCount(), rmat_test::LiveArrays());
        std::fclose(vFile);
    }
}

struct ArmFromEnvironment {
    ArmFromEnvironment()
    {
        char const* const vNth = std::getenv("RMAT_FAIL_ARRAY_NEW");
        char const* const vMode = std::getenv("RMAT_FAIL_MODE");
        rmat_test::FailMode vFailMode = rmat_test::FailMode::Never;
        if (vNth != nullptr) {
            bool const vFromOn = vMode != nullptr && std::strcmp(vMode, "from") == 0;
            vFailMode = vFromOn ? rmat_test::FailMode::FromOn : rmat_test::FailMode::Once;
        }
        rmat_test::FailArrayNew(vNth == nullptr ? 0 : std::strtoull(vNth, nullptr, 10), vFailMode);
        gReportPath = std::getenv("RMAT_ALLOCATION_REPORT");
        if (gReportPath != nullptr) {
            std::atexit(Report);
        }
    }
};

ArmFromEnvironment const gArm;

}  // namespace
