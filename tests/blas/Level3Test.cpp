// Level 3 routines against reference: being written.
#include <gtest/gtest.h>
