/*
 * Replays the stored inputs of a fuzz target inside a test, seeds first and then the corpus, and
 * reports each BrokenRule as a failure of its own.
 */
#include "support/kept_fuzz_inputs.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace cbk::testing {

namespace fs = std::filesystem;

void throwBrokenRule(const std::string& rule) {
    throw BrokenRule(rule);
}

int forEachKeptInput(std::string_view target,
                     const std::function<void(const std::string& bytes)>& each) {
    int inputs = 0;
    for (const char* kept : {"seeds", "corpus"}) {
        const fs::path folder = fs::path(CBKSRV_FUZZ_DIR) / kept / target;
        // A target may lack either folder; with both absent the result is 0, which a caller can
        // check for.
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string bytes = readFile(entry.path());
            ++inputs;
            try {
                each(bytes);
            } catch (const BrokenRule& broken) {
                ADD_FAILURE() << entry.path() << ": " << broken.what();
            }
        }
    }
    return inputs;
}

}  // namespace cbk::testing
