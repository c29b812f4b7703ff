#include "garble.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace velmora::transcode {
namespace {

constexpr std::array<int, 3> kPages{kCodePageGb, kCodePageBig5, kCodePageShiftJis};

bool isHan(UChar32 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}
bool isKana(UChar32 c) {
    return c >= 0x3040 && c <= 0x30FF;
}
// Punctuation and full-width forms that CJK texts use, but not half-width katakana, which is
// what stray bytes become when read as Shift_JIS.
bool isCjkSymbol(UChar32 c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c == 0x00B7 || c == 0x2014 || c == 0x2026 ||
           c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D;
}

bool inRange(const std::string& b, unsigned lo1, unsigned hi1, unsigned lo2, unsigned hi2) {
    if (b.size() != 2) return false;
    const auto a = static_cast<unsigned char>(b[0]), c = static_cast<unsigned char>(b[1]);
    return a >= lo1 && a <= hi1 && c >= lo2 && c <= hi2;
}

} // namespace

GarbleDetector::GarbleDetector(int legacyCodePage) : legacy_(legacyCodePage) {
    legacyCodec_ = std::make_unique<StrictCodec>(legacyCodePage);
    for (size_t i = 0; i < kPages.size(); ++i)
        cjk_[i] = std::make_unique<StrictCodec>(kPages[i]);
}

GarbleDetector::~GarbleDetector() = default;

double GarbleDetector::commonShare(const std::string& text) const {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    int total = 0, common = 0;
    bool cjk = true;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        if (c < 0x80) continue;
        ++total;
        if (isKana(c) || isCjkSymbol(c)) {
            ++common;
            continue;
        }
        if (!isHan(c)) {
            cjk = false;
            continue;
        }
        icu::UnicodeString one(c);
        std::string utf8;
        one.toUTF8String(utf8);
        const auto gb = cjk_[0]->encode(utf8);
        const auto big5 = cjk_[1]->encode(utf8);
        const auto sjis = cjk_[2]->encode(utf8);
        if ((gb && inRange(*gb, 0xB0, 0xD7, 0xA1, 0xFE)) ||
            (big5 && inRange(*big5, 0xA4, 0xC6, 0x40, 0xFE)) ||
            (sjis &&
             (inRange(*sjis, 0x88, 0x97, 0x40, 0xFC) || inRange(*sjis, 0x98, 0x98, 0x40, 0x72))))
            ++common;
    }
    if (total == 0) return 1.0;
    if (!cjk) return -1.0;
    return static_cast<double>(common) / total;
}

std::optional<GarbleFinding> GarbleDetector::check(const std::string& text) const {
    if (!legacyCodec_->ok()) return std::nullopt;
    const auto bytes = legacyCodec_->encode(text);
    if (!bytes || *bytes == text) return std::nullopt; // unrepresentable, or plain ASCII
    const double current = commonShare(text);
    if (current >= 1.0) return std::nullopt;
    std::optional<GarbleFinding> best;
    double bestShare = 0;
    for (size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i] == legacy_) continue;
        const auto decoded = cjk_[i]->decode(*bytes);
        if (!decoded || *decoded == text) continue;
        const auto back = cjk_[i]->encode(*decoded);
        if (!back || *back != *bytes) continue;
        // Only a text made wholly of everyday characters counts as the real one; a stray
        // rare character is how a wrong reading usually shows.
        const double share = commonShare(*decoded);
        if (share < 1.0 || share <= current) continue;
        bool hasCjk = false;
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(*decoded);
        for (int32_t k = 0; k < u.length() && !hasCjk; ++k)
            hasCjk = isHan(u.char32At(k)) || isKana(u.char32At(k));
        if (!hasCjk) continue;
        if (!best || share > bestShare) {
            best = GarbleFinding{*decoded, kPages[i]};
            bestShare = share;
        }
    }
    return best;
}

} // namespace velmora::transcode
