/*
 * Turns made-up licences into dump rows and hands them to the tests as texts, as files held in
 * memory or as a zip. A DumpLicence goes through the three row functions, dumpTexts() gathers the
 * rows by file, and the texts then go on to memoryDump() or writeZip(). Fields are placed by their
 * position in the lists below, so an entry added or dropped there moves the ones behind it.
 */
#include "cbkbuild/uls_dump.h"

#if CBKBUILD_ZIP_INPUT
#include <zip.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cbkbuild::testing {

namespace {

// Fills the list up with empty fields to count, which gives count - 1 bars: 17 for an AM row of 18
// fields. A list longer than count would be cut.
std::string joined(std::vector<std::string> fields, std::size_t count) {
    fields.resize(count);
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += '|';
        row += fields[i];
    }
    return row;
}

}  // namespace

DumpLicence licence(std::string id, std::string callsign) {
    DumpLicence l;
    l.id = std::move(id);
    l.callsign = std::move(callsign);
    l.firstName = "Ann";
    l.lastName = "Lee";
    l.street = "1 Elm St";
    l.city = "Oakton";
    l.state = "VA";
    l.zip = "22124";
    l.operatorClass = "G";
    l.grantDate = "05/01/2020";
    l.expiryDate = "05/01/2030";
    return l;
}

// The street is field 16, the number that problem messages give for it.
std::string entityRow(const DumpLicence& l) {
    return joined({"EN",         l.id,
                   "",           "",
                   l.callsign,   l.entityType,
                   "L00" + l.id, l.entityName,
                   l.firstName,  l.middleInitial,
                   l.lastName,   l.suffix,
                   "",           "",
                   "",           l.street,
                   l.city,       l.state,
                   l.zip,        l.poBox,
                   "",           "000",
                   "0001234567", l.applicantType},
                  30);
}

std::string amateurRow(const DumpLicence& l) {
    return joined({"AM", l.id, "", "", l.callsign, l.operatorClass, "D", "1", "", "", "", "", "",
                   "", "", l.previousCall, l.previousClass},
                  18);
}

std::string headerRow(const DumpLicence& l) {
    return joined({"HD", l.id, "", "", l.callsign, l.status, "HA", l.grantDate, l.expiryDate}, 59);
}

// A licence that lacks a row takes no line in that file, so its followers have lower line numbers
// there than in the other files.
DumpTexts dumpTexts(const std::vector<DumpLicence>& licences, const std::string& lineEnd) {
    DumpTexts texts;
    for (const DumpLicence& licence : licences) {
        if (licence.withEntity) texts.entities += entityRow(licence) + lineEnd;
        if (licence.withAmateur) texts.amateurs += amateurRow(licence) + lineEnd;
        if (licence.withHeader) texts.headers += headerRow(licence) + lineEnd;
    }
    return texts;
}

std::vector<std::pair<std::string, std::string>> dumpFolderFiles(const DumpTexts& texts,
                                                                 const std::string& folder) {
    return {{folder + "/EN.dat", texts.entities},
            {folder + "/AM.dat", texts.amateurs},
            {folder + "/HD.dat", texts.headers}};
}

// Returns 0 at the end of the bytes and -1 once failAfter_ bytes were handed out. With failAfter_
// 70 and pieces of 7, ten reads succeed and the eleventh fails.
std::int64_t MemorySourceFile::read(char* buffer, std::size_t size) {
    if (failAfter_ >= 0 && at_ >= std::size_t(failAfter_)) return -1;
    std::size_t count = std::min({size, pieceSize_, bytes_.size() - at_});
    // Cannot wrap below zero, since the check above has returned when at_ reached failAfter_.
    if (failAfter_ >= 0) count = std::min(count, std::size_t(failAfter_) - at_);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return std::int64_t(count);
}

// Each source file gets its own copy of the text, so the result may outlive texts.
DumpFiles memoryDump(const DumpTexts& texts, std::size_t pieceSize) {
    DumpFiles files;
    files.entities = {"EN.dat", std::make_unique<MemorySourceFile>(texts.entities, pieceSize)};
    files.amateurs = {"AM.dat", std::make_unique<MemorySourceFile>(texts.amateurs, pieceSize)};
    files.headers = {"HD.dat", std::make_unique<MemorySourceFile>(texts.headers, pieceSize)};
    return files;
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
#if !CBKBUILD_ZIP_INPUT
    (void)entries;
    throw std::runtime_error("built without libzip: cannot create " + path);
#else
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create " + path);
    for (const ZipEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            // libzip takes over the source only when the add succeeds; until then it is freed
            // here.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name + " to " + path);
        }
    }
    // The buffers are read here, while the entries still hold them.
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path);
    }
#endif
}

}  // namespace cbkbuild::testing
