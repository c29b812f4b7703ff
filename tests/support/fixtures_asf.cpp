/*
 * Builds and parses ASF (WMA) files for tests. Each object is a 16-byte GUID, a 64-bit
 * little-endian size covering the whole object, then its body, as asfObject lays out; GUIDs are
 * given in the 36-character text form and converted by asfGuid and asfGuidText. buildWmaFile
 * stacks file and stream properties, optional description objects and a data object, then patches
 * the file size in. asfHeaderObjects walks a header back apart, checking sizes and count, and
 * asfFindObject and asfDescriptors read single objects out of it.
 */
#include "fixtures_asf.h"

#include <stdexcept>

namespace velmora::test {

namespace {

// Appends the lowest `bytes` bytes of v, least significant first.
void le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads little-endian by going from the last byte back; throws rather than read past the buffer,
// which is how the parsers below reject truncated input.
std::uint64_t readLe(std::string_view b, std::size_t at, int bytes) {
    if (at + static_cast<std::size_t>(bytes) > b.size())
        throw std::runtime_error("read past the end");
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Expects a hex digit of either case.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// kOrder[i] is where the hex pair of GUID byte i starts in the text. Byte 0 takes positions 6-7
// and byte 3 positions 0-1, so the first three groups are stored reversed (little-endian) and the
// last two in text order; the dashes at 8, 13, 18 and 23 are skipped.
constexpr std::size_t kOrder[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};

} // namespace

std::string asfGuid(std::string_view text) {
    // Only the length is checked; the text must follow the dashed 8-4-4-4-12 layout for kOrder to
    // find the digits.
    if (text.size() != 36) throw std::invalid_argument("GUID text must have 36 characters");
    std::string g(16, '\0');
    for (std::size_t i = 0; i < 16; ++i)
        g[i] = static_cast<char>(hexValue(text[kOrder[i]]) << 4 | hexValue(text[kOrder[i] + 1]));
    return g;
}

std::string asfGuidText(std::string_view bytes) {
    std::string text = "00000000-0000-0000-0000-000000000000";
    const char* digits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 16; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[kOrder[i]] = digits[b >> 4];
        text[kOrder[i] + 1] = digits[b & 15];
    }
    return text;
}

std::string utf16z(std::string_view utf8) {
    std::string out;
    // Decodes UTF-8 by its lead byte without validating; a sequence cut off at the end uses the
    // bytes present and ends the loop.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0)
            cp = c & 0x07, n = 4;
        else if (c >= 0xE0)
            cp = c & 0x0F, n = 3;
        else if (c >= 0xC0)
            cp = c & 0x1F, n = 2;
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction, giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            le(out, 0xD800 + (cp >> 10), 2);
            le(out, 0xDC00 + (cp & 0x3FF), 2);
        } else {
            le(out, cp, 2);
        }
    }
    // Each string ends with a two-byte zero, so "ab" takes 6 bytes.
    le(out, 0, 2);
    return out;
}

// Type 0 holds terminated UTF-16 text, 3 a 32-bit value and 1 raw bytes, as these factories set
// them.
AsfDescriptor AsfDescriptor::text(std::string name, std::string_view utf8) {
    return {std::move(name), 0, utf16z(utf8)};
}

AsfDescriptor AsfDescriptor::dword(std::string name, std::uint32_t v) {
    std::string value;
    le(value, v, 4);
    return {std::move(name), 3, value};
}

AsfDescriptor AsfDescriptor::binary(std::string name, std::string bytes) {
    return {std::move(name), 1, std::move(bytes)};
}

std::string asfObject(std::string_view guidText, std::string_view body) {
    std::string out = asfGuid(guidText);
    // The size includes the 24-byte GUID-and-size prefix.
    le(out, 24 + body.size(), 8);
    out += body;
    return out;
}

// buildWmaFile passes 0 for fileSize and overwrites it once the whole file is known.
std::string asfFileProperties(std::uint32_t maxBitRate, std::uint64_t fileSize) {
    std::string body = asfGuid("01234567-89AB-CDEF-0123-456789ABCDEF"); // file id
    le(body, fileSize, 8);
    le(body, 0, 8);    // creation date
    le(body, 10, 8);   // data packets
    le(body, 0, 8);    // play duration
    le(body, 0, 8);    // send duration
    le(body, 3000, 8); // preroll
    le(body, 2, 4);    // flags: seekable
    le(body, 3200, 4); // min packet size
    le(body, 3200, 4); // max packet size
    le(body, maxBitRate, 4);
    return asfObject(kAsfFilePropertiesGuid, body);
}

std::string asfAudioStreamProperties(std::uint16_t channels, std::uint32_t sampleRate,
                                     std::uint32_t bytesPerSecond) {
    std::string body = asfGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B"); // audio media
    body += asfGuid("20FB5700-5B55-11CF-A8FD-00805F5C442B");            // no error correction
    le(body, 0, 8);                                                     // time offset
    // 18 is the length of the seven fields from codec to extra size: 2+2+4+4+2+2+2.
    le(body, 18, 4);                                                    // type-specific length
    le(body, 0, 4);                                                     // error correction length
    le(body, 1, 2);                                                     // stream number
    le(body, 0, 4);                                                     // reserved
    le(body, 0x0161, 2);                                                // codec
    le(body, channels, 2);
    le(body, sampleRate, 4);
    le(body, bytesPerSecond, 4);
    le(body, 4096, 2); // block align
    le(body, 16, 2);   // bits per sample
    le(body, 0, 2);    // extra size
    return asfObject(kAsfStreamPropertiesGuid, body);
}

std::string asfContentDescription(std::string_view title, std::string_view author,
                                  std::string_view copyright, std::string_view description,
                                  std::string_view rating) {
    std::string lengths, strings;
    for (std::string_view t : {title, author, copyright, description, rating}) {
        // An empty text has length 0 and no terminator; others include the two-byte zero. All five
        // lengths come first, then the strings in the same order.
        const std::string v = t.empty() ? std::string() : utf16z(t);
        le(lengths, v.size(), 2);
        strings += v;
    }
    return asfObject(kAsfContentDescriptionGuid, lengths + strings);
}

std::string asfExtendedContent(const std::vector<AsfDescriptor>& descriptors) {
    std::string body;
    // Descriptor count, then for each: name length, name, type, value length, value, every count
    // and length 16 bits wide.
    le(body, descriptors.size(), 2);
    for (const auto& d : descriptors) {
        const std::string name = utf16z(d.name);
        le(body, name.size(), 2);
        body += name;
        le(body, d.type, 2);
        le(body, d.value.size(), 2);
        body += d.value;
    }
    return asfObject(kAsfExtendedContentGuid, body);
}

std::string asfHeader(const std::vector<std::string>& objects, std::optional<std::uint32_t> count) {
    std::string body;
    // A count can be forced to differ from the real number of objects, giving a header whose count
    // is wrong.
    le(body, count.value_or(static_cast<std::uint32_t>(objects.size())), 4);
    // These two bytes complete the 30-byte header prefix: 24 for GUID and size, 4 for the count, 2
    // here.
    body.push_back(1);
    body.push_back(2);
    for (const auto& o : objects)
        body += o;
    return asfObject(kAsfHeaderGuid, body);
}

std::string asfDataObject(std::size_t payloadBytes) {
    // Body: file id, 64-bit packet count and two bytes, then payload bytes following i*7+3, so
    // each position holds a predictable value.
    std::string body = asfGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
    le(body, 10, 8); // packets
    body.push_back(1);
    body.push_back(1);
    std::string payload(payloadBytes, '\0');
    for (std::size_t i = 0; i < payloadBytes; ++i)
        payload[i] = static_cast<char>(i * 7 + 3);
    return asfObject(kAsfDataGuid, body + payload);
}

std::string buildWmaFile(const WmaFileSpec& spec) {
    std::vector<std::string> objects;
    // File Properties must come first: the size patch below assumes it starts at offset 30.
    objects.push_back(asfFileProperties(spec.maxBitRate, 0));
    objects.push_back(
        asfAudioStreamProperties(spec.channels, spec.sampleRate, spec.bytesPerSecond));
    for (const auto& o : spec.extraObjects)
        objects.push_back(o);
    if (spec.contentDescription)
        objects.push_back(
            asfContentDescription(spec.title, spec.artist, spec.copyright, spec.comment));
    if (spec.extendedContent) objects.push_back(asfExtendedContent(spec.descriptors));
    // The data object follows the header object, outside the header's size.
    std::string file = asfHeader(objects) + asfDataObject(spec.dataBytes);
    // The file size field of the File Properties Object sits 40 bytes into it, right after the
    // 30-byte header prefix.
    std::string size;
    le(size, file.size(), 8);
    // Replaces the 0 given to asfFileProperties with the full file length, data object included.
    file.replace(30 + 40, 8, size);
    return file;
}

std::vector<AsfObjectInfo> asfHeaderObjects(const std::string& file) {
    if (file.size() < 30 || file.substr(0, 16) != asfGuid(kAsfHeaderGuid))
        throw std::runtime_error("no header");
    // The header object's size, which, since it starts at offset 0, is also where its children
    // end.
    const std::uint64_t end = readLe(file, 16, 8);
    const std::uint64_t count = readLe(file, 24, 4);
    if (end > file.size()) throw std::runtime_error("header size past the end");
    std::vector<AsfObjectInfo> out;
    std::uint64_t pos = 30;
    while (pos < end) {
        const std::uint64_t size = readLe(file, static_cast<std::size_t>(pos) + 16, 8);
        // An object smaller than its own 24-byte prefix or running past the header stops the walk
        // with an error.
        if (size < 24 || pos + size > end) throw std::runtime_error("object size out of range");
        out.push_back(
            {asfGuidText(std::string_view(file).substr(static_cast<std::size_t>(pos), 16)), pos,
             size});
        pos += size;
    }
    // The stored count must match the objects actually found.
    if (out.size() != count) throw std::runtime_error("object count does not match");
    return out;
}

// Searches only the header's children and returns the whole object, prefix included, or empty when
// none matches.
std::string asfFindObject(const std::string& file, std::string_view guidText) {
    for (const auto& o : asfHeaderObjects(file))
        if (o.guid == guidText)
            return file.substr(static_cast<std::size_t>(o.offset),
                               static_cast<std::size_t>(o.size));
    return {};
}

std::vector<AsfDescriptor> asfDescriptors(const std::string& file) {
    const std::string object = asfFindObject(file, kAsfExtendedContentGuid);
    std::vector<AsfDescriptor> out;
    if (object.empty()) return out;
    // The count sits right after the 24-byte prefix; the first descriptor starts at 26.
    const std::size_t count = readLe(object, 24, 2);
    std::size_t pos = 26;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t nameLength = readLe(object, pos, 2);
        std::string name;
        // Takes the low byte of each UTF-16 unit and stops before the terminator: a 3-letter name
        // has length 8 and yields k = 0, 2, 4.
        for (std::size_t k = 0; k + 2 < nameLength; k += 2) // ASCII names are enough here
            name.push_back(object.at(pos + 2 + k));
        pos += 2 + nameLength;
        const auto type = static_cast<std::uint16_t>(readLe(object, pos, 2));
        const std::size_t valueLength = readLe(object, pos + 2, 2);
        out.push_back({name, type, object.substr(pos + 4, valueLength)});
        pos += 4 + valueLength;
    }
    // The descriptors must use exactly the object's bytes; a value running past the end also
    // leaves pos beyond the size and throws.
    if (pos != object.size()) throw std::runtime_error("descriptors do not fill their object");
    return out;
}

} // namespace velmora::test
