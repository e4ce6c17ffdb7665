#include <string_view>
#include <vector>

#include "cbkcheck/cbkcheck_commands.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    cbk::platform::Platform& system = cbk::platform::systemPlatform();
    // The installed server, where the package puts it; else the one the shell finds.
    const std::string_view program =
        system.isExecutableFile(CBKCHECK_INSTALLED_SERVER) ? CBKCHECK_INSTALLED_SERVER : "cbksrv";
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    return cbkcheck::runCommandLine(system, words, program);
}
