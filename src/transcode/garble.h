// Finding tag texts that were read with the wrong code page: text that, turned back into bytes
// of the legacy code page and read as another CJK code page, becomes everyday text of that
// page's script and turns back into the same bytes, while the text as it stands does not read
// as text (correct Latin, Greek or Cyrillic names and correct CJK texts are never findings).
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
    // False when the repair is plausible but not clearly right (a single character, a
    // character wedged against Latin letters, several pages that fit): offered unticked.
    bool certain = true;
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
    // Whether `c` is an everyday character of the page with index `page` (in kPages), or of
    // any of them (-1).
    bool isCommon(int c, int page) const;

    int legacy_;
    std::unique_ptr<StrictCodec> legacyCodec_;
    std::array<std::unique_ptr<StrictCodec>, 3> cjk_; // GB, Big5, Shift_JIS
};

} // namespace velmora::transcode
