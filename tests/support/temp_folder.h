#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cbk::testing {

/// A fresh folder under /tmp whose whole path holds no "." (the server cuts its settings path
/// at the first "." of its own path), mode 0755, removed with everything in it at the end of
/// the test.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// `relative` below the folder.
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    /// Writes `bytes` exactly as given, creating the folders on the way.
    void write(std::string_view relative, std::string_view bytes) const;
    /// The bytes of a file below the folder; empty when it does not exist.
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

  private:
    std::filesystem::path path_;
};

/// The bytes of any file; empty when it does not exist.
std::string readFile(const std::filesystem::path& path);

}  // namespace cbk::testing
