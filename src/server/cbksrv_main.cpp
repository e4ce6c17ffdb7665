#include "platform/platform.h"
#include "server/program_options.h"
#include "server/server_run.h"

int main(int argc, char** argv) {
    cbk::platform::Platform& platform = cbk::platform::systemPlatform();
    if (cbk::answerProgramOption(platform, argc, argv, CBKSRV_VERSION)) return 0;
    // The run's kept files in static storage: no allocation, and their pages go with the
    // process.
    static cbk::RunFiles files;
    return cbk::runServer(platform, argc, argv, files);
}
