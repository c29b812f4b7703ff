/*
 * Decides a file's container from its first 12 bytes and sends ID3v2 and APE tag writes
 * accordingly. sniffContainer skips a leading ID3v2 tag and matches signatures in a fixed order.
 * saveID3v2InContainer passes the tag to the AIFF, DSF or plain writers or refuses the write, and
 * checkAPEContainer accepts only the kinds that keep an APE tag at the end.
 */
#include "taglib/tag_container.h"

#include "taglib/aiff/aiff_file.h"
#include "taglib/dsf/dsf_file.h"
#include "taglib/id3v2/frames.h"
#include "taglib/id3v2/id3v2.h"

#include <string_view>

namespace velmora {

ContainerKind sniffContainer(const InputFile& file) {
    std::uint64_t start = 0;
    // A tag header without a size puts start at the file's end, so nothing is read and the result
    // is Plain.
    if (const auto header = readTagHeader(file); header && header->exists)
        start = header->size ? header->size : file.size();
    const std::string head = file.read(start, 12);
    // A signature matches only when the head is long enough to hold it, so a short file matches
    // nothing.
    auto at = [&](std::size_t offset, std::string_view magic) {
        return head.size() >= offset + magic.size() &&
               head.compare(offset, magic.size(), magic) == 0;
    };
    const bool behindTag = start != 0;
    // Behind an ID3v2 tag, AIFF, DSF and WavPack are reported as Other, so the ID3v2 writer
    // refuses them; Monkey's Audio stays Monkey either way.
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return {behindTag ? TagContainer::Other : TagContainer::AIFF, "AIFF"};
    if (at(0, "DSD ")) return {behindTag ? TagContainer::Other : TagContainer::DSF, "DSF"};
    if (at(0, "wvpk")) return {behindTag ? TagContainer::Other : TagContainer::WavPack, "WavPack"};
    if (at(0, "MAC ")) return {TagContainer::Monkey, "Monkey's Audio"};
    if (at(0, "fLaC")) return {TagContainer::Other, "FLAC"};
    if (at(0, "OggS")) return {TagContainer::Other, "Ogg"};
    if (at(0, "RIFF") || at(0, "RF64")) return {TagContainer::Other, "RIFF"};
    // The generic FORM test comes after the AIFF/AIFC one, so only other IFF files reach it.
    if (at(0, "FORM")) return {TagContainer::Other, "IFF"};
    if (at(4, "ftyp")) return {TagContainer::Other, "MP4"};
    if (at(0, "TWIN")) return {TagContainer::Other, "TwinVQ"};
    if (at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return {TagContainer::Other, "ASF"};
    return {TagContainer::Plain, {}};
}

Result saveID3v2InContainer(const std::string& path, TID3v2& tag, bool write) {
    ContainerKind container;
    {
        // The file is released at the end of this scope, before any writer opens the path.
        std::string error;
        const auto file = InputFile::open(path, &error);
        if (!file) return Result::failure(path + ": " + error);
        container = sniffContainer(*file);
    }
    switch (container.kind) {
    case TagContainer::AIFF:
        return saveAIFFTag(path, write ? &tag : nullptr);
    case TagContainer::DSF:
        return saveDSFTag(path, write ? &tag : nullptr);
    case TagContainer::Plain:
    case TagContainer::Monkey:
        return write ? tag.SaveToFile(path) : tag.RemoveFromFile(path);
    case TagContainer::WavPack:
    case TagContainer::Other:
        break;
    }
    // For WavPack and Other, a removal still goes to the plain remover for a tag in front; only
    // writing is refused.
    if (!write) return tag.RemoveFromFile(path);
    return Result::failure(path + ": a " + container.name +
                           " file does not keep an ID3v2 tag there; the file was not changed");
}

Result checkAPEContainer(const std::string& path) {
    std::string error;
    const auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    const ContainerKind container = sniffContainer(*file);
    // Plain, Monkey and WavPack pass; every other kind, including those found behind an ID3v2 tag,
    // is refused.
    if (keepsTagsAtEnds(container.kind) || container.kind == TagContainer::WavPack)
        return Result::success();
    return Result::failure(path + ": a " + container.name +
                           " file does not keep an APE tag; the file was not changed");
}

} // namespace velmora
