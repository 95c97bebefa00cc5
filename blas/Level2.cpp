// Level 2 routines: being written.
#include "blas/Face.h"
