// Scratch data with no name in any folder, and the names the program's own files in the making
// have (so that nothing takes them for a user's file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Whether a folder entry is one of the program's own files in the making: a save's temporary
// (".vlmtmp.*"), a move's or copy's hidden partial file (".*.velmora-part"), a file parked during
// a swap of names or a replacing copy (".velmora-*"). They are never songs of the library.
bool isOwnTemporaryName(std::string_view name);

// Scratch data with no name in any folder: memory-backed where the system allows, else an unnamed
// file of the temporary folder. It is gone when the object is (or the process, however it ends).
// `path()` names it for code that works on paths (/proc/self/fd/N); rewriteFileAtomically and
// writeFileAtomically given that path replace its contents in place.
class ScratchFile {
  public:
    static std::optional<ScratchFile> create(std::string* error = nullptr);
    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&& other) noexcept;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    int fd() const { return fd_; }
    std::string path() const;

  private:
    explicit ScratchFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace velmora
