/*
 * Passes the command line to the run and returns its exit status.
 */
#include "platform/platform.h"
#include "server/server_run.h"

int main(int argc, char** argv) {
    return cbk::runServer(cbk::platform::systemPlatform(), argc, argv);
}
