#include <cstdio>

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

int runWhitePagesCommand(Arguments) {
    reportError("whitepages: not built yet");
    return 1;
}

}  // namespace cbkbuild
