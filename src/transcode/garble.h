// Finding tag texts that were read with the wrong code page: text that, turned back into bytes
// of the legacy code page and read as another CJK code page, becomes common CJK text and turns
// back into the same bytes.
#pragma once

#include "translate.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace velmora::transcode {

struct GarbleFinding {
    std::string repaired;
    int codePage = 0; // the code page the bytes really are in
};

class GarbleDetector {
  public:
    explicit GarbleDetector(int legacyCodePage);
    ~GarbleDetector();

    std::optional<GarbleFinding> check(const std::string& text) const;

    // Share of the text's non-ASCII characters that are everyday CJK characters (first-level
    // hanzi/kanji of GB2312, Big5 or JIS X 0208, kana, CJK punctuation, full-width forms); -1
    // when a character is outside CJK altogether.
    double commonShare(const std::string& text) const;

  private:
    int legacy_;
    std::unique_ptr<StrictCodec> legacyCodec_;
    std::array<std::unique_ptr<StrictCodec>, 3> cjk_; // GB, Big5, Shift_JIS
};

} // namespace velmora::transcode
