// Builders of ASF (WMA) files for tests, fuzzing and benchmark corpora, and a small independent
// parser of their header objects for checking what a save wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// GUID text ("75B22630-668E-11CF-A6D9-00AA0062CE6C") in the file's byte order, and back.
std::string asfGuid(std::string_view text);
std::string asfGuidText(std::string_view bytes);

inline constexpr const char* kAsfHeaderGuid = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr const char* kAsfFilePropertiesGuid = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline constexpr const char* kAsfStreamPropertiesGuid = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
inline constexpr const char* kAsfContentDescriptionGuid = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr const char* kAsfExtendedContentGuid = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
inline constexpr const char* kAsfDataGuid = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr const char* kAsfHeaderExtensionGuid = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";

// UTF-8 text as a UTF-16LE value with a terminating zero character.
std::string utf16z(std::string_view utf8);

struct AsfDescriptor {
    std::string name; // UTF-8
    std::uint16_t type = 0;
    std::string value; // raw value bytes

    static AsfDescriptor text(std::string name, std::string_view utf8);
    static AsfDescriptor dword(std::string name, std::uint32_t v);
    static AsfDescriptor binary(std::string name, std::string bytes);
    bool operator==(const AsfDescriptor&) const = default;
};

// GUID, 64-bit size and body.
std::string asfObject(std::string_view guidText, std::string_view body);
std::string asfFileProperties(std::uint32_t maxBitRate, std::uint64_t fileSize = 0);
std::string asfAudioStreamProperties(std::uint16_t channels, std::uint32_t sampleRate,
                                     std::uint32_t bytesPerSecond);
// Empty texts get length 0; others are written with a terminating zero.
std::string asfContentDescription(std::string_view title, std::string_view author,
                                  std::string_view copyright = {},
                                  std::string_view description = {}, std::string_view rating = {});
std::string asfExtendedContent(const std::vector<AsfDescriptor>& descriptors);
// The Header Object around `objects`; the count is theirs unless given.
std::string asfHeader(const std::vector<std::string>& objects,
                      std::optional<std::uint32_t> count = {});
std::string asfDataObject(std::size_t payloadBytes);

struct WmaFileSpec {
    std::uint32_t maxBitRate = 128000;
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint32_t bytesPerSecond = 16000;
    bool contentDescription = true;
    std::string title = "Title", artist = "Artist", copyright, comment;
    bool extendedContent = true;
    std::vector<AsfDescriptor> descriptors;
    std::vector<std::string> extraObjects; // placed after the stream properties
    std::size_t dataBytes = 4096;
};

// Header (file properties with the real file size, stream properties, the description objects,
// the extra objects), then a data object.
std::string buildWmaFile(const WmaFileSpec& spec);

struct AsfObjectInfo {
    std::string guid; // text form
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The objects inside the Header Object, walked by their sizes; throws std::runtime_error when the
// header's size, count or an object's size does not add up.
std::vector<AsfObjectInfo> asfHeaderObjects(const std::string& file);
// The bytes of the first header object with that GUID (empty when none).
std::string asfFindObject(const std::string& file, std::string_view guidText);
// The descriptors of the Extended Content Description Object, in order.
std::vector<AsfDescriptor> asfDescriptors(const std::string& file);

} // namespace velmora::test
