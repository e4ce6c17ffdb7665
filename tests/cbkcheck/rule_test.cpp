#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "fuzz/bodies/check_rule.h"
#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/input_parts.h"
#include "fuzz/bodies/standard_installation.h"
#include "support/kept_fuzz_inputs.h"
#include "support/memory_platform.h"

// The check's rule over the damaged installations the server's fuzz targets make: wherever the
// server, on a healthy request, ends with status 1 or writes a console or diagnostic line, the
// check has found a problem.

namespace cbk::testing {
namespace {

// A target's inputs, laid out as the target lays them out; the request stays the healthy one.
struct DamagingTarget {
    std::string_view name;
    // The files the input's parts replace, in order; an empty path drops its part (the
    // callsigns or sender the target asks with).
    std::initializer_list<std::string_view> files;
};

const DamagingTarget damagingTargets[] = {
    {"settings_file", {fuzz::paths::settings}},
    {"host_config", {fuzz::paths::hostConfig}},
    {"texts_file", {fuzz::paths::englishTexts}},
    {"dx_book", {"", fuzz::paths::ukBook}},
    {"us_book", {"", fuzz::paths::usIndex, fuzz::paths::usBook}},
    {"white_pages", {"", fuzz::paths::wpIndex, fuzz::paths::wpRecords}},
    {"user_file", {"", fuzz::paths::userFile}},
};

TEST(CheckRule, HoldsOnTheInstallationsTheServerTargetsMake) {
    fuzz::setFailureHandler(throwBrokenRule);
    MemoryPlatform system;
    for (const DamagingTarget& target : damagingTargets) {
        const int inputs = forEachKeptInput(target.name, [&](const std::string& bytes) {
            const auto parts = fuzz::inputParts(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size(), target.files.size());
            fuzz::layOutStandard(system);
            std::size_t part = 0;
            for (const std::string_view path : target.files) {
                if (!path.empty()) system.put(path, parts[part]);
                ++part;
            }
            fuzz::checkRuleHolds(system);
        });
        EXPECT_GT(inputs, 0) << target.name;
    }
    fuzz::setFailureHandler(nullptr);
}

}  // namespace
}  // namespace cbk::testing
