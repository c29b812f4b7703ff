/*
 * Helpers for reading ASF objects. Cursor hands out fields within its object's remaining bytes
 * from a cached read window and throws FormatError on any overrun. The text helpers convert
 * between UTF-8 and the NUL-terminated UTF-16LE strings that ASF stores.
 */
#include "asf_object.h"

#include "shared/bytes.h"
#include "shared/codepage.h"

#include <algorithm>

namespace velmora::asf {

namespace {
constexpr std::size_t kWindowBytes = 64u << 10;
}

std::string_view Cursor::take(std::size_t count) {
    if (count > remaining()) throw FormatError("field reaches past the end of its object");
    const std::uint64_t windowEnd = windowStart_ + window_.size();
    // The window is refilled when the field does not lie wholly inside it. A refill reads at least
    // 64 KiB, or the whole field, but never past remaining(), so small fields share one read.
    if (pos_ < windowStart_ || pos_ + count > windowEnd) {
        const std::uint64_t want =
            std::min<std::uint64_t>(remaining(), std::max(count, kWindowBytes));
        window_ = file_.read(pos_, static_cast<std::size_t>(want));
        windowStart_ = pos_;
        if (window_.size() < count) throw FormatError("unexpected end of file");
    }
    const std::string_view view(window_);
    // The view points into window_ and stays valid only until the next call that refills it; u16,
    // u32 and bytes use or copy it at once.
    const std::string_view out = view.substr(static_cast<std::size_t>(pos_ - windowStart_), count);
    pos_ += count;
    return out;
}

std::uint16_t Cursor::u16() {
    return bytes::le16(take(2), 0);
}

std::uint32_t Cursor::u32() {
    return bytes::le32(take(4), 0);
}

std::string Cursor::bytes(std::size_t count) {
    if (count > kMaxFieldBytes) throw FormatError("field too large");
    return std::string(take(count));
}

// Moves on without reading, so a later take refills the window.
void Cursor::skip(std::uint64_t count) {
    if (count > remaining()) throw FormatError("field reaches past the end of its object");
    pos_ += count;
}

std::string decodeText(std::string_view utf16le) {
    std::size_t units = utf16le.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        // Decoding stops at the first NUL code unit on an even offset: "A\0\0\0B\0" decodes to
        // "A". An odd trailing byte is dropped.
        if (utf16le[2 * i] == 0 && utf16le[2 * i + 1] == 0) {
            units = i;
            break;
        }
    }
    return utf16ToUtf8(utf16le.substr(0, units * 2), false);
}

std::string encodeText(std::string_view utf8) {
    std::string out = utf8ToUtf16(utf8, false);
    out.append(2, '\0');
    return out;
}

std::string trimBlanks(std::string_view text) {
    // Bytes up to 0x20 cover control characters and space. Every byte of a multi-byte UTF-8
    // character is 0x80 or above, so such characters are never cut.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string trimTrailingBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace velmora::asf
