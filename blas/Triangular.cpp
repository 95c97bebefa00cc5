// dtrmm and dtrsm: being written.
#include "blas/Face.h"
