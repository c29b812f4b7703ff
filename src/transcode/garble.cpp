#include "garble.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <vector>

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
bool isAsciiLetter(UChar32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool inRange(const std::string& b, unsigned lo1, unsigned hi1, unsigned lo2, unsigned hi2) {
    if (b.size() != 2) return false;
    const auto a = static_cast<unsigned char>(b[0]), c = static_cast<unsigned char>(b[1]);
    return a >= lo1 && a <= hi1 && c >= lo2 && c <= hi2;
}

std::vector<UChar32> codePoints(const std::string& text) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    std::vector<UChar32> out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        out.push_back(c);
    }
    return out;
}

// The alphabet of a letter: Latin, Greek, Cyrillic, or none of them (USCRIPT_INVALID_CODE).
UScriptCode alphabetOf(UChar32 c) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    if (U_FAILURE(error)) return USCRIPT_INVALID_CODE;
    return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC
               ? script
               : USCRIPT_INVALID_CODE;
}

// Whether the text reads as written in one alphabet: every character beyond ASCII is a letter of
// one of Latin, Greek or Cyrillic (or a combining mark, or punctuation such as ’ – …), each
// word that has such letters is cased as words are (no capital after a small letter), a Latin
// word has ASCII letters unless it is a single letter, and a Greek or Cyrillic word has none.
// Text decoded with the wrong code page breaks these at once: Latin-1 symbols (½ × · §), two
// accented letters per character, mixed case, letters of several alphabets.
bool readsAsAlphabeticText(const std::vector<UChar32>& text) {
    UScriptCode alphabet = USCRIPT_INVALID_CODE;
    int letters = 0, ascii = 0, beyond = 0;
    bool sawSmall = false, badCase = false, any = false;
    auto endWord = [&] {
        bool ok = true;
        if (beyond > 0) {
            if (badCase) ok = false;
            if (alphabet == USCRIPT_LATIN && ascii == 0 && letters > 1) ok = false;
            if (alphabet != USCRIPT_LATIN && ascii > 0) ok = false;
        }
        letters = ascii = beyond = 0;
        sawSmall = badCase = false;
        return ok;
    };
    auto letter = [&](UChar32 c) {
        ++letters;
        if (u_isUUppercase(c) && sawSmall) badCase = true;
        if (u_isULowercase(c)) sawSmall = true;
    };
    for (const UChar32 c : text) {
        if (c < 0x80) {
            if (isAsciiLetter(c)) {
                letter(c);
                ++ascii;
            } else if (!endWord()) {
                return false;
            }
            continue;
        }
        const auto type = static_cast<UCharCategory>(u_charType(c));
        if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
            type == U_ENCLOSING_MARK)
            continue;
        if (u_isalpha(c)) {
            const UScriptCode script = alphabetOf(c);
            if (script == USCRIPT_INVALID_CODE) return false;
            if (alphabet == USCRIPT_INVALID_CODE) alphabet = script;
            if (script != alphabet) return false;
            letter(c);
            ++beyond;
            any = true;
            continue;
        }
        // General punctuation (dashes, quotes, ellipsis) and the no-break space end a word.
        if ((c >= 0x2010 && c <= 0x2027) || c == 0x00A0) {
            if (!endWord()) return false;
            continue;
        }
        return false;
    }
    return endWord() && any;
}

} // namespace

GarbleDetector::GarbleDetector(int legacyCodePage) : legacy_(legacyCodePage) {
    legacyCodec_ = std::make_unique<StrictCodec>(legacyCodePage);
    for (size_t i = 0; i < kPages.size(); ++i)
        cjk_[i] = std::make_unique<StrictCodec>(kPages[i]);
}

GarbleDetector::~GarbleDetector() = default;

bool GarbleDetector::isCommon(int c, int page) const {
    if (isKana(c) || isCjkSymbol(c)) return true;
    if (!isHan(c)) return false;
    icu::UnicodeString one(static_cast<UChar32>(c));
    std::string utf8;
    one.toUTF8String(utf8);
    if (page < 0 || page == 0)
        if (const auto gb = cjk_[0]->encode(utf8); gb && inRange(*gb, 0xB0, 0xD7, 0xA1, 0xFE))
            return true;
    if (page < 0 || page == 1)
        if (const auto big5 = cjk_[1]->encode(utf8); big5 && inRange(*big5, 0xA4, 0xC6, 0x40, 0xFE))
            return true;
    if (page < 0 || page == 2)
        if (const auto sjis = cjk_[2]->encode(utf8);
            sjis &&
            (inRange(*sjis, 0x88, 0x97, 0x40, 0xFC) || inRange(*sjis, 0x98, 0x98, 0x40, 0x72)))
            return true;
    return false;
}

double GarbleDetector::commonShare(const std::string& text) const {
    int total = 0, common = 0;
    bool cjk = true;
    for (const UChar32 c : codePoints(text)) {
        if (c < 0x80) continue;
        ++total;
        if (isCommon(c, -1))
            ++common;
        else if (!isHan(c))
            cjk = false;
    }
    if (total == 0) return 1.0;
    if (!cjk) return -1.0;
    return static_cast<double>(common) / total;
}

std::optional<GarbleFinding> GarbleDetector::check(const std::string& text) const {
    if (!legacyCodec_->ok()) return std::nullopt;
    const auto bytes = legacyCodec_->encode(text);
    if (!bytes || *bytes == text) return std::nullopt; // unrepresentable, or plain ASCII
    // Text that reads as what it is stays, whatever another page would make of its bytes:
    // "Beyoncé" in GBK is also valid Big5 ("Beyonc谷").
    if (commonShare(text) >= 1.0 || readsAsAlphabeticText(codePoints(text))) return std::nullopt;

    std::optional<GarbleFinding> best;
    int plausible = 0;
    for (size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i] == legacy_) continue;
        const auto decoded = cjk_[i]->decode(*bytes);
        if (!decoded || *decoded == text) continue;
        const auto back = cjk_[i]->encode(*decoded);
        if (!back || *back != *bytes) continue;
        // Only a text made wholly of everyday characters of that page's script counts as the
        // real one (a stray rare character is how a wrong reading usually shows), and never one
        // with a character wedged into a Latin word ("Sigur R車s").
        const std::vector<UChar32> chars = codePoints(*decoded);
        int cjk = 0;
        bool glued = false, ok = true;
        for (std::size_t k = 0; k < chars.size() && ok; ++k) {
            const UChar32 c = chars[k];
            if (c < 0x80) continue;
            if (!isCommon(c, static_cast<int>(i))) {
                ok = false;
                break;
            }
            if (!isHan(c) && !isKana(c)) continue;
            ++cjk;
            const bool before = k > 0 && isAsciiLetter(chars[k - 1]);
            const bool after = k + 1 < chars.size() && isAsciiLetter(chars[k + 1]);
            if (before && after) ok = false;
            glued = glued || before || after;
        }
        if (!ok || cjk == 0) continue;
        ++plausible;
        const bool certain = cjk >= 2 && !glued;
        if (!best || (certain && !best->certain))
            best = GarbleFinding{*decoded, kPages[i], certain};
    }
    // Several pages that each make sense of the bytes: the user decides.
    if (best && plausible > 1) best->certain = false;
    return best;
}

} // namespace velmora::transcode
