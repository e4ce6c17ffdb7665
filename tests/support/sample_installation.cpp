/*
 * Copies the example files into a folder, points the copied host configuration at a server link
 * made there, then runs cbkbuild to make the databases from the example sources. The root must
 * exist and not yet hold the sample, since neither the copies nor the link replace what is there.
 * A failed copy or link throws, while a missing server entry or a failed build gives false.
 */
#include "support/sample_installation.h"

#include <fstream>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/temp_folder.h"

namespace cbk::testing {

namespace {

namespace fs = std::filesystem;

bool build(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {CBKBUILD_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(CBKBUILD_BINARY, words, "/").exitStatus == 0;
}

}  // namespace

bool layOutSample(const fs::path& root) {
    return layOutSample(root, CBKSRV_BINARY);
}

bool layOutSample(const fs::path& root, const fs::path& server) {
    const fs::path examples = fs::path(CBKSRV_SOURCE_DIR) / "examples";
    for (const char* part : {"bbs", "texts", "requests"})
        fs::copy(examples / part, root / part, fs::copy_options::recursive);
    fs::copy(examples / "help.txt", root / "help.txt");
    fs::copy(examples / "CBKSRV.CFG", root / "CBKSRV.CFG");
    // The builds below read their .txt sources from the examples folder, so the copies are not
    // needed here.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "bbs/system")) {
        if (entry.path().extension() == ".txt") fs::remove(entry.path());
    }
    fs::create_directories(root / "bbs/mail");
    fs::create_symlink(server, root / "cbksrv");
    // The BBS declares the server where it is laid out here, not where the package puts it.
    const fs::path hostConfig = root / "bbs/system/server.cfg";
    // A file that cannot be read comes back empty, so it ends at the npos check too.
    std::string declared = readFile(hostConfig);
    const std::string installed = "CBKSRV /usr/lib/cbksrv/cbksrv";
    const std::size_t at = declared.find(installed);
    if (at == std::string::npos) return false;
    declared.replace(at, installed.size(), "CBKSRV " + (root / "cbksrv").string());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // builds start.
    std::ofstream(hostConfig, std::ios::binary | std::ios::trunc) << declared;
    const std::string system = (root / "bbs/system").string();
    const std::string cd = (root / "cd").string();
    bool built =
        build({"users", (examples / "bbs/system/users.txt").string(), "--system", system}) &&
        build(
            {"whitepages", (examples / "bbs/system/stations.txt").string(), "--system", system}) &&
        build({"us", "--uls", (examples / "uls").string(), "--root", cd});
    for (const char* book : {"uk", "italy", "canada"}) {
        // After one failed build the && starts no further ones.
        built =
            built && build({"dx", "--book", book, "--records",
                            (examples / "books" / (std::string(book) + "-records.txt")).string(),
                            "--root", cd});
    }
    return built;
}

}  // namespace cbk::testing
