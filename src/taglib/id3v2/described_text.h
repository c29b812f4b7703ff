// Comment-like frames (COMM, WXXX): an encoding byte, for comments a 3-byte language, a
// terminated description, then the text. A tag may hold several; the reader shows one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct DescribedText {
    std::string language;    // 3 bytes, empty for links
    std::string description; // UTF-8
    std::string text;        // UTF-8
};

// Splits a frame's data; nothing when the data is too short or its encoding unknown.
std::optional<DescribedText> parseDescribedText(std::string_view data, bool hasLanguage,
                                                int codePage);

// Picks the frame the reader shows: the last one without a description, else the last one.
class DescribedTextPicker {
  public:
    DescribedTextPicker(bool hasLanguage, int codePage)
        : hasLanguage_(hasLanguage), codePage_(codePage) {}

    void offer(std::string_view data, std::size_t frameIndex);
    std::string text() const;
    // The frame index of the chosen frame.
    std::optional<std::size_t> chosen() const;

  private:
    struct Pick {
        std::size_t index;
        std::string text;
    };
    const std::optional<Pick>& pick() const { return plain_ ? plain_ : any_; }

    bool hasLanguage_;
    int codePage_;
    std::optional<Pick> any_, plain_;
};

} // namespace velmora
