/*
 * Parses comment-like frames and chooses the one to show. offer runs each frame through
 * parseDescribedText and keeps two candidates: the latest frame that parsed and the latest one
 * with an empty description. pick prefers the second. Frames that fail to parse are ignored.
 */
#include "taglib/id3v2/described_text.h"

#include "taglib/id3v2/frames.h"

namespace velmora {

std::optional<DescribedText> parseDescribedText(std::string_view data, bool hasLanguage,
                                                int codePage) {
    // The head is the encoding byte, plus the 3-byte language for comments.
    const std::size_t head = hasLanguage ? 4 : 1;
    if (data.size() < head) return std::nullopt;
    const auto encoding = static_cast<std::uint8_t>(data[0]);
    if (encoding > 3) return std::nullopt;
    DescribedText t;
    if (hasLanguage) t.language = std::string(data.substr(1, 3));
    // The description ends at the terminator of its encoding; everything after it is the text.
    const auto [description, rest] = splitTerminated(encoding, data.substr(head));
    t.description = decodeFrameText(encoding, description, codePage);
    t.text = decodeFrameText(encoding, rest, codePage);
    return t;
}

void DescribedTextPicker::offer(std::string_view data, std::size_t frameIndex) {
    auto t = parseDescribedText(data, hasLanguage_, codePage_);
    if (!t) return;
    // A later frame replaces an earlier one, so the last offered frame wins. The text is copied
    // here because it may be moved into plain_ next.
    any_ = Pick{frameIndex, t->text};
    if (t->description.empty()) plain_ = Pick{frameIndex, std::move(t->text)};
}

std::string DescribedTextPicker::text() const {
    // Empty when no offered frame parsed.
    return pick() ? pick()->text : std::string();
}

std::optional<std::size_t> DescribedTextPicker::chosen() const {
    if (!pick()) return std::nullopt;
    return pick()->index;
}

} // namespace velmora
