/*
 * Opens named files inside a zip as inputs that inflate while they are read. `openZipInputs` opens
 * the archive anew for each name, and `openEntry` finds the file, checks its stated size and hands
 * it to a `ZipDumpFile`, which then shares ownership of that archive. The limit on the stated size
 * and the count kept while reading work together to bound how much data an input can deliver. In a
 * build without libzip the same function reports that and returns nothing.
 */
#include "cbkbuild/zip_input.h"

#include <string>
#include <system_error>

#include "cbkbuild/tool_support.h"

#if CBKBUILD_ZIP_INPUT
#include <zip.h>

#include <memory>

namespace cbkbuild {

namespace {

// The archive stays open as long as one of its files is read.
using Archive = std::shared_ptr<zip_t>;

class ZipDumpFile : public SourceFile {
  public:
    // Takes over `file` and closes it in the destructor. `size` is the size the zip states,
    // against which `read` measures what it delivers.
    ZipDumpFile(Archive archive, zip_file_t* file, std::uint64_t size, std::string name)
        : archive_(std::move(archive)), file_(file), size_(size), name_(std::move(name)) {}
    // The destructor's body runs before the members are released, so the file is closed while
    // `archive_` still holds the archive open.
    ~ZipDumpFile() override { zip_fclose(file_); }
    // A copy would close the same `file_` a second time.
    ZipDumpFile(const ZipDumpFile&) = delete;
    ZipDumpFile& operator=(const ZipDumpFile&) = delete;

    std::int64_t read(char* buffer, std::size_t size) override {
        const zip_int64_t got = zip_fread(file_, buffer, size);
        // A result of 0 or a negative one leaves the count as it is and is passed on. With a
        // stated size of 100, reads of 60 and 40 bytes are accepted, and one byte more makes 101
        // and ends the reading with -1.
        if (got > 0) done_ += std::uint64_t(got);
        // Inflated data that runs past the size the zip states would never end.
        if (done_ > size_) {
            problem_ = name_ + ": its data does not end at the " + std::to_string(size_) +
                       " bytes the zip states: refused";
            return -1;
        }
        return got;
    }
    std::uint64_t size() const override { return size_; }
    std::string problem() const override { return problem_; }

  private:
    Archive archive_;
    zip_file_t* file_;
    std::uint64_t size_;
    std::string name_;
    std::uint64_t done_ = 0;
    std::string problem_;
};

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to `error`, so it is copied before `zip_error_fini` frees it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool openEntry(const Archive& archive, const std::filesystem::path& zip, const std::string& name,
               std::string_view needed, SourceInput& input) {
    const zip_int64_t index =
        zip_name_locate(archive.get(), name.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
    if (index < 0) {
        reportError(zip.string() + " holds no " + name + " (" + std::string(needed) + ")");
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks in `valid` which values it filled in; `size` means something only when its bit
    // is set.
    const bool sized = zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) == 0 &&
                       (stat.valid & ZIP_STAT_SIZE);
    // Shows the name as the zip stores it, with its folder and its own upper and lower case, which
    // may differ from the name asked for.
    const std::string shown =
        zip.string() + ":" + zip_get_name(archive.get(), zip_uint64_t(index), 0);
    if (!sized || stat.size > mostZipMemberBytes) {
        reportError(shown + ": " +
                    (sized ? "holds " + std::to_string(stat.size) + " bytes, more than"
                           : "states no size, unlike") +
                    " any licence data (at most " + std::to_string(mostZipMemberBytes >> 20) +
                    " MB): refused");
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive.get(), zip_uint64_t(index), 0);
    if (!file) {
        reportError("cannot read " + name + " in " + zip.string() + ": " +
                    zip_strerror(archive.get()));
        return false;
    }
    input.name = shown;
    // From here the input owns the opened file and a share of the archive, so the archive outlives
    // the caller's own handle.
    input.file = std::make_unique<ZipDumpFile>(archive, file, stat.size, shown);
    return true;
}

}  // namespace

std::optional<std::vector<SourceInput>> openZipInputs(const std::filesystem::path& zip,
                                                      const std::vector<std::string>& names,
                                                      std::string_view needed) {
    std::vector<SourceInput> inputs(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An archive of its own for each file: the files may be read by threads at once.
        int code = 0;
        zip_t* opened = zip_open(zip.c_str(), ZIP_RDONLY, &code);
        if (!opened) {
            reportError("cannot open the zip " + zip.string() + ": " + zipErrorText(code));
            return std::nullopt;
        }
        // Read only: nothing to write back, so the archive is discarded rather than closed.
        const Archive archive(opened, zip_discard);
        // Returning early drops `inputs`, which closes the files opened for the names before this
        // one.
        if (!openEntry(archive, zip, names[i], needed, inputs[i])) return std::nullopt;
    }
    return inputs;
}

}  // namespace cbkbuild

#else

namespace cbkbuild {

std::optional<std::vector<SourceInput>> openZipInputs(const std::filesystem::path& zip,
                                                      const std::vector<std::string>&,
                                                      std::string_view) {
    reportError("this cbkbuild was built without zip support: unpack " + zip.string() +
                " and pass what it holds, or install libzip's development package (libzip-dev)"
                " and rebuild cbkbuild");
    return std::nullopt;
}

}  // namespace cbkbuild

#endif

namespace cbkbuild {

bool looksLikeZip(const std::filesystem::path& source) {
    std::string extension = source.extension().string();
    // Lower-cased so that ".ZIP" counts too. The cast is needed because `tolower` is undefined for
    // negative values, which a plain `char` can hold.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // With an error code the test returns false instead of throwing when the path does not exist.
    // A path ending in ".zip" is accepted without a look at the disk.
    std::error_code error;
    return extension == ".zip" || std::filesystem::is_regular_file(source, error);
}

}  // namespace cbkbuild
