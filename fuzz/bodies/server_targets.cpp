#include <string>

#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/input_parts.h"
#include "fuzz/bodies/memory_system.h"
#include "fuzz/bodies/standard_installation.h"

namespace cbk::fuzz {

namespace {

// One system for the whole process: laid out afresh for every input.
MemorySystem& system() {
    static MemorySystem memory;
    return memory;
}

std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The standard installation with one file replaced by the input.
int runWithFile(std::string_view path, std::string_view bytes) {
    MemorySystem& memory = system();
    layOutStandard(memory);
    memory.put(path, bytes);
    runAndCheck(memory);
    return 0;
}

// A request from K1ABC whose title and body are the given lines.
std::string requestFor(std::string_view callsignLines) {
    return "SP CBKSRV < K1ABC\n" + std::string(callsignLines) + "\n/EX\n";
}

}  // namespace

int fuzzRequestFile(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::request, bytesOf(data, size));
}

int fuzzSettingsFile(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::settings, bytesOf(data, size));
}

int fuzzHostConfig(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::hostConfig, bytesOf(data, size));
}

int fuzzTextsFile(const std::uint8_t* data, std::size_t size) {
    return runWithFile(paths::englishTexts, bytesOf(data, size));
}

int fuzzDxBook(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 2);
    MemorySystem& memory = system();
    layOutStandard(memory);
    memory.put(paths::request, requestFor(parts[0]));
    memory.put(paths::ukBook, parts[1]);
    runAndCheck(memory);
    return 0;
}

int fuzzUsBook(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 3);
    MemorySystem& memory = system();
    layOutStandard(memory);
    memory.put(paths::request, requestFor(parts[0]));
    memory.put(paths::usIndex, parts[1]);
    memory.put(paths::usBook, parts[2]);
    runAndCheck(memory);
    return 0;
}

int fuzzWhitePages(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 3);
    MemorySystem& memory = system();
    layOutStandard(memory);
    memory.put(paths::request, requestFor(parts[0]));
    memory.put(paths::wpIndex, parts[1]);
    memory.put(paths::wpRecords, parts[2]);
    runAndCheck(memory);
    return 0;
}

int fuzzUserFile(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 2);
    MemorySystem& memory = system();
    layOutStandard(memory);
    memory.put(paths::request,
               "SP CBKSRV < " + std::string(parts[0]) + "\nK1ABC G4ABC VE3OLD\n/EX\n");
    memory.put(paths::userFile, parts[1]);
    runAndCheck(memory);
    return 0;
}

}  // namespace cbk::fuzz
