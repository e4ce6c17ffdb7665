#include "fuzz/bodies/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace cbk::fuzz {

namespace {

void printAndAbort(const std::string& rule) {
    std::fprintf(stderr, "fuzz check failed: %s\n", rule.c_str());
    std::abort();
}

FailureHandler handler = printAndAbort;

}  // namespace

void setFailureHandler(FailureHandler replacement) {
    handler = replacement ? replacement : printAndAbort;
}

void fail(const std::string& rule) {
    handler(rule);
    std::abort();  // a handler that returns has nothing to go on with
}

}  // namespace cbk::fuzz
