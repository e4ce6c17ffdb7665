// A build's failure: the first one met is the one told; what fails after it, because of it,
// does not replace it.

#include "cbkbuild/build_failure.h"

#include <gtest/gtest.h>

#include "cbkbuild/spilled_sort.h"

namespace cbkbuild::testing {
namespace {

TEST(BuildFailure, KeepsTheFirstFailureMet) {
    BuildFailure failure;
    EXPECT_FALSE(failure.failed());
    EXPECT_FALSE(failure.fail("cannot read HD.dat after line 1"));
    EXPECT_FALSE(failure.fail("the book could not be written"));
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(failure.why(), "cannot read HD.dat after line 1");

    BuildFailure none;
    EXPECT_FALSE(failure.take(none));
    EXPECT_EQ(failure.why(), "cannot read HD.dat after line 1");

    BuildFailure passedOn;
    EXPECT_TRUE(passedOn.take(failure));
    EXPECT_EQ(passedOn.why(), "cannot read HD.dat after line 1");
    BuildFailure later;
    later.fail("later");
    EXPECT_TRUE(passedOn.take(later));
    EXPECT_EQ(passedOn.why(), "cannot read HD.dat after line 1");
}

// A sort refused a record: what it is asked after that fails with the same reason.
TEST(BuildFailure, ASortKeepsItsFirstFailureThroughTheCallsAfter) {
    SpilledSort sort("/nonexistent-folder-for-runs", 4, 4096);
    EXPECT_FALSE(sort.add("ab"));
    const std::string first = sort.failure().why();
    EXPECT_EQ(first, "a record of 2 bytes cannot be sorted");
    EXPECT_FALSE(sort.add("abcdefgh"));
    EXPECT_FALSE(sort.finish());
    std::string_view record;
    EXPECT_FALSE(sort.next(record));
    EXPECT_EQ(sort.failure().why(), first);
}

}  // namespace
}  // namespace cbkbuild::testing
