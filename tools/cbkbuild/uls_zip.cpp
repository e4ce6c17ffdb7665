/*
 * Opens EN.dat, AM.dat and HD.dat within one zip and hands them out as streams that inflate as
 * they are read. openDumpZip opens the archive once and has openEntry find each record file and
 * wrap its libzip handle in a ZipDumpFile. The three streams share the archive through a shared
 * pointer, so the last one destroyed releases it. Without zip support the same function only
 * reports that and returns nothing.
 */
#include "cbkbuild/uls_zip.h"

#include <string>

#include "cbkbuild/tool_support.h"

#if CBKBUILD_ZIP_INPUT
#include <zip.h>

#include <memory>

namespace cbkbuild {

namespace {

// The archive stays open as long as one of its files is read.
using Archive = std::shared_ptr<zip_t>;

class ZipDumpFile : public DumpFile {
  public:
    ZipDumpFile(Archive archive, zip_file_t* file, std::uint64_t size)
        : archive_(std::move(archive)), file_(file), size_(size) {}
    // The body runs before archive_ is released, so the entry is closed while its archive is still
    // open. Copying is deleted because a second copy would close the same handle again.
    ~ZipDumpFile() override { zip_fclose(file_); }
    ZipDumpFile(const ZipDumpFile&) = delete;
    ZipDumpFile& operator=(const ZipDumpFile&) = delete;

    std::int64_t read(char* buffer, std::size_t size) override {
        return zip_fread(file_, buffer, size);
    }
    std::uint64_t size() const override { return size_; }

  private:
    Archive archive_;
    zip_file_t* file_;
    std::uint64_t size_;
};

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini frees it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool openEntry(const Archive& archive, const std::filesystem::path& zip, const char* name,
               DumpInput& input) {
    const zip_int64_t index = zip_name_locate(archive.get(), name, ZIP_FL_NOCASE | ZIP_FL_NODIR);
    if (index < 0) {
        reportError(zip.string() + " holds no " + name +
                    " (the dump's EN.dat, AM.dat and HD.dat are needed)");
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size counts only when the lookup succeeds and libzip marks it valid; otherwise the
    // stream gives its size as 0 and can still be read.
    const bool sized = zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) == 0 &&
                       (stat.valid & ZIP_STAT_SIZE);
    zip_file_t* file = zip_fopen_index(archive.get(), zip_uint64_t(index), 0);
    if (!file) {
        reportError("cannot read " + std::string(name) + " in " + zip.string() + ": " +
                    zip_strerror(archive.get()));
        return false;
    }
    input.name = zip.string() + ":" + zip_get_name(archive.get(), zip_uint64_t(index), 0);
    input.file = std::make_unique<ZipDumpFile>(archive, file, sized ? stat.size : 0);
    return true;
}

}  // namespace

std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip) {
    int code = 0;
    zip_t* opened = zip_open(zip.c_str(), ZIP_RDONLY, &code);
    if (!opened) {
        reportError("cannot open the zip " + zip.string() + ": " + zipErrorText(code));
        return std::nullopt;
    }
    // Read only: nothing to write back, so the archive is discarded rather than closed.
    const Archive archive(opened, zip_discard);
    DumpFiles files;
    // The first failure ends the chain, and the streams already opened are closed as files goes
    // out of scope.
    if (!openEntry(archive, zip, "EN.dat", files.entities) ||
        !openEntry(archive, zip, "AM.dat", files.amateurs) ||
        !openEntry(archive, zip, "HD.dat", files.headers))
        return std::nullopt;
    return files;
}

}  // namespace cbkbuild

#else

namespace cbkbuild {

std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip) {
    reportError("this cbkbuild was built without zip support: unpack " + zip.string() +
                " and pass its folder, or install libzip's development package (libzip-dev)"
                " and rebuild cbkbuild");
    return std::nullopt;
}

}  // namespace cbkbuild

#endif
