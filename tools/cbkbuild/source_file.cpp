/*
 * Reads a source in pieces and cuts it into lines, holding only a bounded part of it in memory.
 * `InputLines::next` looks for a line end in the buffer and calls `fill` when there is none;
 * `fill` drops the bytes already given out and reads the next piece behind the rest. The lines are
 * views into that buffer, so each call may overwrite the one before.
 */
#include "cbkbuild/source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

namespace {

constexpr std::size_t pieceSize = std::size_t(1) << 20;
constexpr std::size_t smallestPiece = 4096;

class DiskDumpFile : public SourceFile {
  public:
    DiskDumpFile(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
    ~DiskDumpFile() override { std::fclose(file_); }
    DiskDumpFile(const DiskDumpFile&) = delete;
    DiskDumpFile& operator=(const DiskDumpFile&) = delete;

    std::int64_t read(char* buffer, std::size_t size) override {
        const std::size_t got = std::fread(buffer, 1, size, file_);
        // Bytes read before an error are still handed over; -1 comes only when there were none.
        if (got == 0 && std::ferror(file_)) return -1;
        return std::int64_t(got);
    }
    std::uint64_t size() const override { return size_; }

  private:
    std::FILE* file_;
    std::uint64_t size_;
};

}  // namespace

bool openDiskInput(const std::filesystem::path& path, SourceInput& input) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reportError("cannot open " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    input.name = path.string();
    // The new object owns `file` and closes it. A size that cannot be told becomes 0, which stands
    // for unknown.
    input.file = std::make_unique<DiskDumpFile>(file, error ? 0 : size);
    return true;
}

bool InputLines::next(std::string_view& line) {
    for (;;) {
        const std::size_t newline = data_.find('\n', at_);
        // At the end of the file, what is left without a line end still counts as a line, but a
        // file ending in LF gives no empty line after it.
        if (newline != std::string::npos || (ended_ && (at_ < data_.size() || skipping_))) {
            const std::size_t end = newline != std::string::npos ? newline : data_.size();
            const std::size_t next = newline != std::string::npos ? newline + 1 : end;
            // The length still includes a CR, which `take` removes later.
            if (skipping_ || end - at_ > longest_) {
                skipping_ = false;
                tooLong_ = true;
                line = {};
                at_ = next;
                ++number_;
                return true;
            }
            take(line, end - at_, next);
            return true;
        }
        if (ended_) return false;
        if (data_.size() - at_ > longest_) {
            // Too long to be a line of the file: its bytes are passed over up to its end.
            skipping_ = true;
            data_.clear();
            at_ = 0;
        }
        fill();
    }
}

void InputLines::take(std::string_view& line, std::size_t length, std::size_t next) {
    line = std::string_view(data_).substr(at_, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = next;
    ++number_;
    tooLong_ = false;
}

std::string InputLines::failure() const {
    std::string reason = input_.file->problem();
    if (!reason.empty()) return reason;
    return "cannot read " + input_.name + " after line " + std::to_string(number_);
}

void InputLines::fill() {
    data_.erase(0, at_);
    at_ = 0;
    const std::size_t kept = data_.size();
    // No more than the file holds, so that a small file takes a small buffer.
    std::size_t piece = pieceSize;
    const std::uint64_t total = input_.file->size();
    if (total > 0) {
        const std::uint64_t left = total - std::min(total, done_);
        // A file of 10000 bytes is read with a piece of 10001, and the read that then finds the
        // end asks for 4096. The `min` above keeps `left` from wrapping when the file has grown
        // past its stated size.
        piece = std::size_t(std::clamp<std::uint64_t>(left + 1, smallestPiece, pieceSize));
    }
    data_.resize(kept + piece);
    const std::int64_t got = input_.file->read(data_.data() + kept, piece);
    data_.resize(kept + (got > 0 ? std::size_t(got) : 0));
    // An error ends the input as the real end does: `next` first gives out what is buffered, then
    // returns false, and `failed_` tells the two apart.
    if (got <= 0) {
        ended_ = true;
        failed_ = got < 0;
        return;
    }
    done_ += std::uint64_t(got);
    if (progress_) progress_(input_.name, done_, input_.file->size());
}

}  // namespace cbkbuild
