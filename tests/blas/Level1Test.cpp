// Level 1 routines against reference: being written.
#include <gtest/gtest.h>
