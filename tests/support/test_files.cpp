/*
 * Implements the scratch folder and whole-file byte helpers. The constructor makes a unique folder
 * under the system temp path, write places named files in it through writeFile, and the destructor
 * deletes the whole tree.
 */
#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace velmora::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the path; if it fails, the constructor throws.
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // Every filesystem call here takes an error code, so the destructor never throws; a failure
    // just leaves files behind.
    std::error_code ec;
    // Restore write permission on anything a test locked, so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    // A name may include subfolders, such as "x/y.ape", and those are created first.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    writeFile(p, bytes);
    return p;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so both a failed open and a short write throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace velmora::test
