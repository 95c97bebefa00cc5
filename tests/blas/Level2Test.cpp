// Level 2 routines against reference: being written.
#include <gtest/gtest.h>
