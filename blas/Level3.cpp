// Level 3 routines: being written.
#include "blas/Face.h"
