#include "support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cbk::testing {

TempFolder::TempFolder() {
    char name[] = "/tmp/cbksrvXXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
    // Searchable by every user, as the folders of an installation are: the BBS's user reaches
    // what a test lays out here, and cbkbuild has no reason to warn that it cannot.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

TempFolder::~TempFolder() {
    // The error code keeps remove_all from throwing file system errors out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(std::string_view relative, std::string_view bytes) const {
    // An absolute path would replace the folder's path instead of going below it.
    const std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string TempFolder::read(std::string_view relative) const {
    return readFile(path_ / relative);
}

bool TempFolder::exists(std::string_view relative) const {
    return std::filesystem::exists(path_ / relative);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace cbk::testing
