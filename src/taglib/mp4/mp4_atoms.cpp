/*
 * Walks MP4 atom trees: readAtoms lists the sibling atoms of one level, findChild and findPath
 * descend by type through them, and makeAtom builds a new atom. Each atom header is a 32-bit
 * big-endian size and a four-character type; size 1 means a 64-bit size follows, and size 0 means
 * the atom runs to the end of the enclosing range. A meta atom may have four bytes before its
 * children or none, and metaChildrenOffset decides by looking for an hdlr child.
 */
#include "taglib/mp4/mp4_atoms.h"

#include "shared/bytes.h"

namespace velmora::mp4 {

std::vector<Atom> readAtoms(const InputFile& file, std::uint64_t begin, std::uint64_t end,
                            bool* complete) {
    std::vector<Atom> atoms;
    // The range is clamped to the file so a header claiming more cannot lead past its end.
    end = std::min(end, file.size());
    std::uint64_t pos = begin;
    // Stops at kMaxAtomsPerLevel atoms or when fewer than 8 bytes remain for a header.
    while (pos < end && end - pos >= 8 && atoms.size() < kMaxAtomsPerLevel) {
        std::string head;
        if (!file.readExact(pos, 8, head)) break;
        Atom a;
        a.type = head.substr(4, 4);
        a.offset = pos;
        std::uint64_t size = bytes::be32(head, 0);
        if (size == 1) {
            std::string large;
            // The 64-bit form needs 16 bytes in the range.
            if (end - pos < 16 || !file.readExact(pos + 8, 8, large)) break;
            size = static_cast<std::uint64_t>(bytes::be32(large, 0)) << 32 | bytes::be32(large, 4);
            a.headerSize = 16;
        } else if (size == 0) {
            size = end - pos;
            a.sizeToEnd = true;
        }
        // A size below its own header or past the range stops the walk; the atoms found so far are
        // still returned.
        if (size < a.headerSize || size > end - pos) break;
        a.size = size;
        atoms.push_back(std::move(a));
        pos += size;
    }
    // True only when the atoms tile the range exactly; 1 to 7 stray bytes at the end, or an early
    // stop, give false.
    if (complete) *complete = pos == end;
    return atoms;
}

std::optional<Atom> findChild(const InputFile& file, const Atom& parent, std::string_view type,
                              std::uint64_t skip) {
    // An offset past the parent's content finds nothing.
    if (skip > parent.contentSize()) return std::nullopt;
    // Only the first child of that type is returned.
    for (Atom& a : readAtoms(file, parent.content() + skip, parent.end()))
        if (a.type == type) return std::move(a);
    return std::nullopt;
}

std::optional<Atom> findPath(const InputFile& file, std::uint64_t begin, std::uint64_t end,
                             std::initializer_list<std::string_view> path) {
    std::optional<Atom> current;
    for (std::string_view type : path) {
        std::optional<Atom> next;
        if (!current) {
            // The first path element is searched in [begin, end) rather than inside an atom.
            for (Atom& a : readAtoms(file, begin, end))
                if (a.type == type) {
                    next = std::move(a);
                    break;
                }
        } else {
            // For a meta parent the skip is the children offset relative to its content, so 0 or
            // 4.
            next = findChild(file, *current, type,
                             current->type == "meta"
                                 ? metaChildrenOffset(file, *current) - current->content()
                                 : 0);
        }
        if (!next) return std::nullopt;
        current = std::move(next);
    }
    return current;
}

std::uint64_t metaChildrenOffset(const InputFile& file, const Atom& meta) {
    std::string head;
    if (meta.contentSize() >= 8 && file.readExact(meta.content(), 8, head) &&
        head.compare(4, 4, "hdlr") == 0)
        return meta.content();
    // With fewer than 4 content bytes, the children start at the content's end.
    return meta.content() + std::min<std::uint64_t>(4, meta.contentSize());
}

std::string makeAtom(std::string_view type, std::string_view content) {
    std::string out;
    const std::uint64_t size = content.size() + 8;
    // Content above 0xFFFFFFF7 bytes needs the 64-bit form, whose 16-byte header is why size + 8
    // is stored.
    if (size > 0xFFFFFFFFu) {
        bytes::putBE32(out, 1);
        out += type;
        bytes::putBE32(out, static_cast<std::uint32_t>((size + 8) >> 32));
        bytes::putBE32(out, static_cast<std::uint32_t>(size + 8));
    } else {
        bytes::putBE32(out, static_cast<std::uint32_t>(size));
        out += type;
    }
    out += content;
    return out;
}

} // namespace velmora::mp4
