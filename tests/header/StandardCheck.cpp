// Built once for each language level a user may choose, with warnings as errors. The header
// comes first so that it must stand alone, and the level is checked because linking RMat
// must not raise the one the user asked for.
#include <RMat.h>

static_assert(__cplusplus == RMAT_EXPECTED_CPLUSPLUS, "RMat raised the language level");

// Uses the inline checked access, so that its body is compiled at this level too.
double FirstElement(RMat const& vMat)
{
    return vMat(1, 1);
}
