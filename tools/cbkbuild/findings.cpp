#include "cbkbuild/findings.h"

#include <cstdio>

namespace cbkbuild {

void FindingCap::printNotTold() const {
    if (notTold() == 0) return;
    std::fprintf(stderr, "cbkbuild: %zu more %s not shown\n", notTold(), what_.c_str());
}

}  // namespace cbkbuild
