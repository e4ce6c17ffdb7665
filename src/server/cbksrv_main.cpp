#include "platform/platform.h"
#include "server/server_run.h"

int main(int argc, char** argv) {
    // The run's kept files in static storage: no allocation, and their pages go with the
    // process.
    static cbk::RunFiles files;
    return cbk::runServer(cbk::platform::systemPlatform(), argc, argv, files);
}
