// The box ("atom") structure of MP4/M4A files: headers read with their sizes checked against the
// enclosing atom, never trusted beyond it.
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::mp4 {

struct Atom {
    std::string type;             // four bytes
    std::uint64_t offset = 0;     // where the header starts
    std::uint64_t headerSize = 8; // 8, or 16 with a 64-bit size
    std::uint64_t size = 0;       // whole atom, header included
    bool sizeToEnd = false;       // stored size 0: the atom runs to the end of its parent

    std::uint64_t content() const { return offset + headerSize; }
    std::uint64_t end() const { return offset + size; }
    std::uint64_t contentSize() const { return size - headerSize; }
};

// More atoms on one level than real files hold: a walk stops there.
inline constexpr std::size_t kMaxAtomsPerLevel = 4096;

// The atoms that fill [begin, end), in file order. The walk stops at the first header that does
// not fit; `complete` (when given) tells whether the atoms cover the range exactly.
std::vector<Atom> readAtoms(const InputFile& file, std::uint64_t begin, std::uint64_t end,
                            bool* complete = nullptr);

// The first child of `parent` of that type, its children starting `skip` bytes into the content.
std::optional<Atom> findChild(const InputFile& file, const Atom& parent, std::string_view type,
                              std::uint64_t skip = 0);

// Following a path of types from the children of [begin, end).
std::optional<Atom> findPath(const InputFile& file, std::uint64_t begin, std::uint64_t end,
                             std::initializer_list<std::string_view> path);

// Where the children of a `meta` atom start: it is a full box (4 bytes of version and flags)
// in the MP4 form, a plain container in the QuickTime form.
std::uint64_t metaChildrenOffset(const InputFile& file, const Atom& meta);

// An atom of that type around `content` (64-bit size only when needed).
std::string makeAtom(std::string_view type, std::string_view content);

} // namespace velmora::mp4
