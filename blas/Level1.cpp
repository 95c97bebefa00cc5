// Level 1 routines: being written.
#include "blas/Face.h"
