#include <gtest/gtest.h>
TEST(SampleMachineTest, Placeholder) { GTEST_SKIP(); }
