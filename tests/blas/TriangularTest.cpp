// dtrmm and dtrsm against reference: being written.
#include <gtest/gtest.h>
