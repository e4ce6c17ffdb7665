#include "cbkbuild/findings.h"

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

void FindingCap::printNotTold() const {
    if (notTold() == 0) return;
    // Through the one report call, which clears a progress line first.
    reportError(std::to_string(notTold()) + " more " + what_ + " not shown");
}

}  // namespace cbkbuild
