/*
 * Converts tag texts between the GB, Big5 and Shift_JIS code pages. StrictCodec wraps one ICU
 * converter set to stop at the first unmappable unit, so encode and decode give nothing instead of
 * a substitute. ScriptMap wraps one OpenCC configuration, and scriptChain picks the configurations
 * for a source and target pair. Translator owns three codecs and that chain: it turns a text back
 * into legacy bytes, reads them as the source page, maps the script forms through the chain, then
 * checks that the result fits the target page, and the legacy page when asked. A setup failure is
 * kept in error_, and translate then returns every text unchanged.
 */
#include "translate.h"

#include "shared/codepage.h"

#include <opencc/opencc.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

namespace velmora::transcode {
namespace {

// An empty string counts as ASCII; encode, decode, apply and translate return ASCII text as it is
// without touching a converter.
bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

constexpr const char* kOpenCCDataDir = "/usr/share/opencc/";

} // namespace

std::optional<int> cjkCodePageFromKey(std::string_view key) {
    if (key == "gb") return kCodePageGb;
    if (key == "big5") return kCodePageBig5;
    if (key == "sjis") return kCodePageShiftJis;
    return std::nullopt;
}

std::string cjkCodePageKey(int codePage) {
    switch (codePage) {
    case kCodePageGb:
        return "gb";
    case kCodePageBig5:
        return "big5";
    case kCodePageShiftJis:
        return "sjis";
    default:
        // Any other page gives its number in decimal, e.g. 1252 gives "1252".
        return std::to_string(codePage);
    }
}

bool isCjkCodePage(int codePage) {
    return codePage == kCodePageGb || codePage == kCodePageBig5 || codePage == kCodePageShiftJis;
}

const char* outcomeReason(Outcome o) {
    switch (o) {
    case Outcome::Unchanged:
    case Outcome::Converted:
        return "";
    case Outcome::NotInLegacy:
        return "not representable in the legacy code page";
    case Outcome::InvalidInSource:
        return "not valid text of the source code page";
    case Outcome::NoEquivalent:
        return "characters without an equivalent in the target code page";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// conv_ stays null, and ok() false, when the page has no name, ICU cannot open it, or the
// callbacks cannot be set; in that last case the opened converter is closed first.
StrictCodec::StrictCodec(int codePage) : codePage_(codePage) {
    const std::string name = codePageName(codePage);
    if (name.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) return;
    // With the stop callbacks ICU reports an error instead of writing a substitute; a failure of
    // either call leaves status failed, which is checked once below.
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        ucnv_close(c);
        return;
    }
    conv_ = c;
}

StrictCodec::~StrictCodec() {
    if (conv_) ucnv_close(conv_);
}

std::optional<std::string> StrictCodec::encode(std::string_view utf8) const {
    if (!conv_) return std::nullopt;
    if (isAscii(utf8)) return std::string(utf8);
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // Ill-formed UTF-8 becomes U+FFFD in fromUTF8, so such input gives nothing, and so does a text
    // that really holds U+FFFD.
    if (s.indexOf(static_cast<UChar>(0xFFFD)) >= 0) return std::nullopt;
    // Room for four bytes per UTF-16 unit plus eight, e.g. 3 units give 20 bytes; a buffer too
    // small would fail the call and give nothing.
    std::string out(static_cast<size_t>(s.length()) * 4 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    // The converter is reused by every call on this codec, so its state is reset before each
    // conversion.
    ucnv_resetFromUnicode(conv_);
    const int32_t n = ucnv_fromUChars(conv_, out.data(), static_cast<int32_t>(out.size()),
                                      s.getBuffer(), s.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> StrictCodec::decode(std::string_view bytes) const {
    if (!conv_) return std::nullopt;
    if (isAscii(bytes)) return std::string(bytes);
    // Two UTF-16 units per input byte plus four, e.g. 6 bytes give 16 units.
    std::vector<UChar> buf(bytes.size() * 2 + 4);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(conv_);
    const int32_t n = ucnv_toUChars(conv_, buf.data(), static_cast<int32_t>(buf.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString s(buf.data(), n);
    // A code page's "substitute" control character marks an unmapped unit in some converters.
    if (s.indexOf(static_cast<UChar>(0xFFFD)) >= 0) return std::nullopt;
    // User-defined areas decode to private-use characters, which name nothing.
    for (int32_t i = 0; i < s.length(); ++i)
        if (s.charAt(i) >= 0xE000 && s.charAt(i) <= 0xF8FF) return std::nullopt;
    // A 0x1A that the input bytes already contain is kept, so only one the converter produced
    // rejects the text.
    if (s.indexOf(static_cast<UChar>(0x1A)) >= 0 && bytes.find('\x1a') == std::string_view::npos)
        return std::nullopt;
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The system data folder is tried first, then the name as given; opencc_open returns (opencc_t)-1
// on failure, so if both fail handle_ stays null.
ScriptMap::ScriptMap(const std::string& config) {
    for (const std::string& path : {std::string(kOpenCCDataDir) + config, config}) {
        opencc_t h = opencc_open(path.c_str());
        if (h != reinterpret_cast<opencc_t>(-1)) {
            handle_ = h;
            return;
        }
    }
}

ScriptMap::~ScriptMap() {
    if (handle_) opencc_close(static_cast<opencc_t>(handle_));
}

// An unloaded map, ASCII text or a failed conversion all return the text unchanged; OpenCC's
// result is copied and then freed with its own free function.
std::string ScriptMap::apply(std::string_view utf8) const {
    if (!handle_ || isAscii(utf8)) return std::string(utf8);
    char* out = opencc_convert_utf8(static_cast<opencc_t>(handle_), utf8.data(), utf8.size());
    if (!out) return std::string(utf8);
    std::string r(out);
    opencc_convert_utf8_free(out);
    return r;
}

// Only the six ordered pairs of the three CJK pages have chains, e.g. (936, 950) gives
// {"s2t.json"}; any other pair, such as (936, 1252), gives an empty chain, and translation then
// re-encodes without mapping the script.
std::vector<std::string> scriptChain(int source, int target) {
    using V = std::vector<std::string>;
    if (source == target) return {};
    if (source == kCodePageGb && target == kCodePageBig5) return V{"s2t.json"};
    if (source == kCodePageBig5 && target == kCodePageGb) return V{"t2s.json"};
    // Debian ships no combined simplified <-> Japanese configuration: chain through traditional.
    if (source == kCodePageGb && target == kCodePageShiftJis) return V{"s2t.json", "t2jp.json"};
    if (source == kCodePageBig5 && target == kCodePageShiftJis) return V{"t2jp.json"};
    if (source == kCodePageShiftJis && target == kCodePageBig5) return V{"jp2t.json"};
    if (source == kCodePageShiftJis && target == kCodePageGb) return V{"jp2t.json", "t2s.json"};
    return {};
}

// The codecs are checked in the order legacy, source, target, so error_ names the first unknown
// page; loading the chain stops at the first configuration that fails.
Translator::Translator(int legacyCodePage, int source, int target) {
    legacy_ = std::make_unique<StrictCodec>(legacyCodePage);
    source_ = std::make_unique<StrictCodec>(source);
    target_ = std::make_unique<StrictCodec>(target);
    if (!legacy_->ok())
        error_ = "unknown legacy code page " + std::to_string(legacyCodePage);
    else if (!source_->ok())
        error_ = "unknown source code page " + std::to_string(source);
    else if (!target_->ok())
        error_ = "unknown target code page " + std::to_string(target);
    if (!error_.empty()) return;
    for (const std::string& config : scriptChain(source, target)) {
        chain_.push_back(std::make_unique<ScriptMap>(config));
        if (!chain_.back()->ok()) {
            error_ = "OpenCC configuration " + config + " could not be loaded";
            return;
        }
    }
}

Translator::~Translator() = default;

// For legacy 936, source 936 and target 950, "简" becomes GBK bytes, reads back as "简", s2t maps it
// to "簡", and it is Converted once "簡" encodes in Big5.
FieldResult Translator::translate(const std::string& text, bool mustFitLegacy) const {
    FieldResult r{Outcome::Unchanged, text};
    if (!error_.empty() || isAscii(text)) return r;
    const auto bytes = legacy_->encode(text);
    if (!bytes) return {Outcome::NotInLegacy, text};
    auto decoded = source_->decode(*bytes);
    if (!decoded) return {Outcome::InvalidInSource, text};
    std::string mapped = std::move(*decoded);
    for (const auto& step : chain_)
        mapped = step->apply(mapped);
    if (!target_->encode(mapped)) return {Outcome::NoEquivalent, text};
    // With mustFitLegacy the mapped text must also encode in the legacy page, else the field is
    // left as NoEquivalent.
    if (mustFitLegacy && !legacy_->encode(mapped)) return {Outcome::NoEquivalent, text};
    // A text that maps back to itself is Unchanged rather than Converted, so callers see only real
    // changes.
    if (mapped == text) return r;
    return {Outcome::Converted, std::move(mapped)};
}

} // namespace velmora::transcode
