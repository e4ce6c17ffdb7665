#include "server/server_run.h"

namespace cbk {

int runServer(platform::Platform&, int, const char* const*) {
    return 0;
}

}  // namespace cbk
