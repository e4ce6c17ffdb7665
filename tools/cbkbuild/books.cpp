#include <cstdio>

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

int runDxCommand(Arguments) {
    reportError("dx: not built yet");
    return 1;
}

int runUsCommand(Arguments) {
    reportError("us: not built yet");
    return 1;
}

}  // namespace cbkbuild
