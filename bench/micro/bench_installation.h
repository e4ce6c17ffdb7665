#pragma once

#include <memory>
#include <string>
#include <vector>

#include "callbook/callbook_files.h"
#include "callbook/lookup_context.h"
#include "common/callsign_text.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"
#include "whitepages/wp_files.h"

namespace cbk::bench {

/// The installation that bench/run generates, set up as the server sets itself up: its
/// folder is the current directory, the settings name the books and the White Pages by
/// relative paths, and the texts file is open.
/// It holds the files of one run, kept open across every look-up of the benchmarks.
struct BenchInstallation {
    ServerSettings settings;
    AskingUser user;
    TextsFile texts;
    std::unique_ptr<CallbookFiles> callbookFiles = std::make_unique<CallbookFiles>();
    std::unique_ptr<WhitePagesFiles> whitePagesFiles = std::make_unique<WhitePagesFiles>();
    std::string problem;  // why it could not be set up; empty when it is ready
};

/// The installation named by the CBKSRV_BENCH_DIR environment variable (the generator's
/// output folder), set up once.
BenchInstallation& benchInstallation();

/// The callsigns of the key list `name` (keys/NAME.txt in the generator's output folder).
const std::vector<CallsignText>& benchKeys(const std::string& name);

/// The texts file of the sample installation, for the benchmarks that need no books.
TextsFile& sampleTexts();

}  // namespace cbk::bench
