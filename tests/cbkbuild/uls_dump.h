#pragma once

// Rows of the licence dump as the licensing authority writes them, for the tests of the dump
// reader and of the US callbook built from it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cbkbuild/uls_reader.h"
#include "cbkbuild/zip_input.h"

namespace cbkbuild::testing {

/// One licence of a made-up dump; each of its three rows can be left out.
struct DumpLicence {
    std::string id;
    std::string callsign;
    std::string status = "A";
    std::string firstName;
    std::string middleInitial;
    std::string lastName;
    std::string suffix;
    std::string entityName;  // for an individual the dump has "LAST, FIRST" here
    std::string street;
    std::string poBox;
    std::string city;
    std::string state;
    std::string zip;
    std::string operatorClass;
    std::string previousCall;
    std::string previousClass;
    std::string grantDate;   // mm/dd/yyyy
    std::string expiryDate;  // mm/dd/yyyy
    std::string entityType = "L";
    std::string applicantType = "I";  // B for a club
    bool withEntity = true;
    bool withAmateur = true;
    bool withHeader = true;
};

/// A general-class licence of Ann Lee, Oakton VA, granted 2020 and expiring 2030.
DumpLicence licence(std::string id, std::string callsign);

/// Rows in the dump's own widths: EN 30 fields, AM 18, HD 59; each line ended by `lineEnd`.
std::string entityRow(const DumpLicence& licence);
std::string amateurRow(const DumpLicence& licence);
std::string headerRow(const DumpLicence& licence);

struct DumpTexts {
    std::string entities;
    std::string amateurs;
    std::string headers;
};
DumpTexts dumpTexts(const std::vector<DumpLicence>& licences, const std::string& lineEnd = "\r\n");

/// The dump's three files as the unpacked download names them, in `folder`: (name, bytes).
std::vector<std::pair<std::string, std::string>> dumpFolderFiles(
    const DumpTexts& texts, const std::string& folder = "dump");

/// A record file held in memory, read in pieces of `pieceSize` bytes; fails with a read error
/// after `failAfter` bytes when that is set.
class MemorySourceFile : public SourceFile {
  public:
    explicit MemorySourceFile(std::string bytes, std::size_t pieceSize = 7,
                              std::int64_t failAfter = -1)
        : bytes_(std::move(bytes)), pieceSize_(pieceSize), failAfter_(failAfter) {}

    std::int64_t read(char* buffer, std::size_t size) override;
    std::uint64_t size() const override { return bytes_.size(); }

  private:
    std::string bytes_;
    std::size_t pieceSize_;
    std::int64_t failAfter_;
    std::size_t at_ = 0;
};

DumpFiles memoryDump(const DumpTexts& texts, std::size_t pieceSize = 7);

struct ZipEntry {
    std::string name;
    std::string bytes;
};

/// A zip holding the entries, deflated, written through libzip. Tests that need one begin with
/// SKIP_WITHOUT_ZIP_INPUT(), since a cbkbuild built without libzip has neither.
#define SKIP_WITHOUT_ZIP_INPUT()                                                            \
    do {                                                                                    \
        if (!::cbkbuild::zipInputBuilt)                                                     \
            GTEST_SKIP() << "cbkbuild was built without zip support (libzip's development " \
                            "files were not installed)";                                    \
    } while (false)

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace cbkbuild::testing
