#include <gtest/gtest.h>

#include "common/string_helpers.h"

namespace cbk {
namespace {

TEST(CleanLine, Placeholder) {
    EXPECT_EQ(cleanLine("  D:\\   ; comment"), "  D:\\");
}

}  // namespace
}  // namespace cbk
