#pragma once

#include <string>
#include <vector>

#include "callbook/lookup_context.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"

namespace cbk::bench {

/// The installation that bench/run generates, set up as the server sets itself up: its
/// folder is the current directory, the settings name the books and the White Pages by
/// relative paths, and the texts file is open.
struct BenchInstallation {
    ServerSettings settings;
    TextsFile texts;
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
