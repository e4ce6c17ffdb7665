/*
 * Prepares what the benchmarks run on: the generated installation, its key lists and the sample
 * texts file, each built on first request and then kept in a static until the process ends. The
 * generated installation and the key lists both start from CBKSRV_BENCH_DIR, while the sample
 * texts come from the source tree and need no environment. Setting up the installation also moves
 * the whole process into its install folder. Failures are not thrown: they show as a filled
 * problem text, an empty key list or a texts file that is not open, and the benchmark that asked
 * must test for them.
 */
#include "bench_installation.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/platform.h"

namespace cbk::bench {

namespace {

std::string benchDir() {
    const char* dir = std::getenv("CBKSRV_BENCH_DIR");
    return dir ? dir : "";
}

// The values the benchmark installation's settings and host configuration give.
void fillSettings(ServerSettings& settings, AskingUser& user) {
    settings.cdRoot.assign("cd/");
    settings.systemDir.assign("bbs/system/");
    settings.maxLookups = 10;
    settings.bbsCall.assign("N0BBS");
    settings.hostTextC.assign("Benchmark County Packet BBS");
    settings.hostTextV.assign("cbksrv 1.0");
    user.callsign.assign("K1ABC");
    user.firstName.assign("John");
}

}  // namespace

BenchInstallation& benchInstallation() {
    static BenchInstallation installation = [] {
        BenchInstallation made;
        const std::string dir = benchDir();
        if (dir.empty()) {
            made.problem = "set CBKSRV_BENCH_DIR to the folder bench/run generated";
            return made;
        }
        // The settings name books by relative paths, so the process itself has to move. benchKeys
        // builds its path from the same variable afterwards, so the variable should hold an
        // absolute path.
        if (::chdir((dir + "/install").c_str()) != 0) {
            made.problem = "no installation in " + dir;
            return made;
        }
        fillSettings(made.settings, made.user);
        made.texts.settings = &made.settings;
        made.texts.user = &made.user;
        if (!platform::openTextFile(made.texts.file, platform::systemPlatform(),
                                    "texts/english.txt")) {
            made.problem = "no texts file in " + dir + "/install";
        }
        return made;
    }();
    return installation;
}

const std::vector<CallsignText>& benchKeys(const std::string& name) {
    static std::map<std::string, std::vector<CallsignText>> lists;
    auto found = lists.find(name);
    if (found != lists.end()) return found->second;
    // The entry is made before the file is read, so a missing file is remembered as an empty list
    // and not tried again. Map entries stay in place, which keeps earlier returned references good
    // when other lists are added.
    std::vector<CallsignText>& keys = lists[name];
    std::ifstream file(benchDir() + "/keys/" + name + ".txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        CallsignText key;
        key.assign(line);
        keys.push_back(key);
    }
    return keys;
}

TextsFile& sampleTexts() {
    // These are statics of their own because the texts keep pointers to them after the lambda has
    // returned.
    static ServerSettings settings;
    static AskingUser user;
    static TextsFile texts = [] {
        fillSettings(settings, user);
        TextsFile opened;
        opened.settings = &settings;
        opened.user = &user;
        platform::openTextFile(opened.file, platform::systemPlatform(),
                               CBKSRV_SOURCE_DIR "/examples/texts/english.txt");
        return opened;
    }();
    return texts;
}

}  // namespace cbk::bench
