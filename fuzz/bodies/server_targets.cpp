#include <initializer_list>
#include <string>

#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/input_parts.h"
#include "fuzz/bodies/standard_installation.h"
#include "support/memory_platform.h"

namespace cbk::fuzz {

namespace {

// One system for the whole process: laid out afresh for every input.
testing::MemoryPlatform& system() {
    static testing::MemoryPlatform memory;
    return memory;
}

std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The standard installation with one file replaced by the input.
int runWithFile(std::string_view path, std::string_view bytes, InputFrom input) {
    testing::MemoryPlatform& memory = system();
    layOutStandard(memory);
    memory.put(path, bytes);
    runAndCheck(memory, input);
    return 0;
}

// A request from K1ABC whose title and body are the given lines.
std::string requestFor(std::string_view callsignLines) {
    return "SP CBKSRV < K1ABC\n" + std::string(callsignLines) + "\n/EX\n";
}

}  // namespace

int fuzzRequestFile(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::request, bytesOf(data, size), InputFrom::strangers);
}

int fuzzSettingsFile(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::settings, bytesOf(data, size), InputFrom::sysop);
}

int fuzzHostConfig(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::hostConfig, bytesOf(data, size), InputFrom::sysop);
}

int fuzzTextsFile(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::englishTexts, bytesOf(data, size), InputFrom::sysop);
}

namespace {

// The standard installation asked for the callsigns of the input's first part, with the
// other parts put at `files` in order.
int runWithParts(const std::uint8_t* data, std::size_t size,
                 std::initializer_list<std::string_view> files) {
    const auto parts = inputParts(data, size, files.size() + 1);
    testing::MemoryPlatform& memory = system();
    layOutStandard(memory);
    memory.put(paths::request, requestFor(parts[0]));
    std::size_t part = 1;
    for (const std::string_view file : files)
        memory.put(file, parts[part++]);
    runAndCheck(memory);
    return 0;
}

}  // namespace

int fuzzDxBook(const std::uint8_t* data, std::size_t size) {
    return runWithParts(data, size, {paths::ukBook});
}

int fuzzUsBook(const std::uint8_t* data, std::size_t size) {
    return runWithParts(data, size, {paths::usIndex, paths::usBook});
}

int fuzzWhitePages(const std::uint8_t* data, std::size_t size) {
    return runWithParts(data, size, {paths::wpIndex, paths::wpRecords});
}

int fuzzUserFile(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 2);
    testing::MemoryPlatform& memory = system();
    layOutStandard(memory);
    memory.put(paths::request,
               "SP CBKSRV < " + std::string(parts[0]) + "\nK1ABC G4ABC VE3OLD\n/EX\n");
    memory.put(paths::userFile, parts[1]);
    runAndCheck(memory);
    return 0;
}

}  // namespace cbk::fuzz
