/*
 * Implements the shared helpers. A log writer appends one time-stamped line per call under a
 * mutex. Formatters turn stored numbers into display text, with a fallback the caller chooses.
 * getFirstLetter decodes the first character that is not white space; when that is not an ASCII
 * letter, it runs it through a per-thread ICU transliterator to a Latin form and takes that form's
 * first letter.
 */
#include "utils.h"

#include "data_dir.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#ifndef VELMORA_VERSION
// Used when the build does not define the version; getVersionString appends ".0" to it.
#define VELMORA_VERSION "0.1.0"
#endif

namespace velmora {

std::string logFilePath() {
    return (std::filesystem::path(dataDir()) / "Larvessa.log").string();
}

void writeLog(int level, const std::string& message) {
    // A function-local static, so it serializes writers within this process only.
    static std::mutex mutex;
    // Anything thrown while building the path or writing the line is swallowed, which keeps
    // writeLog from throwing.
    try {
        std::lock_guard lock(mutex);
        // Opened in append mode and closed for each message, so no handle is held between calls.
        std::FILE* f = std::fopen(logFilePath().c_str(), "ab");
        if (!f) return;
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        std::fprintf(f, "%s [%d] %s\n", stamp, level, message.c_str());
        std::fclose(f);
    } catch (...) {
    }
}

std::string getInfoString(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

std::string getBitrateString(double kbps, const std::string& fallback) {
    if (!(kbps > 0.0)) return fallback;
    // Rounds half up, so 127.5 gives "128 kbps"; the negated test also sends NaN to the fallback.
    return std::to_string(static_cast<long long>(kbps + 0.5)) + " kbps";
}

std::string getTimeString(std::int32_t milliseconds, const std::string& fallback) {
    if (milliseconds <= 0) return fallback;
    // Rounded to the nearest second: 59500 ms gives 60 s and prints "1:00", while 3600000 ms
    // prints "1:00:00".
    const std::int32_t total = (milliseconds + 500) / 1000;
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buf, sizeof buf, "%d:%02d", total / 60, total % 60);
    return buf;
}

// Also names 5 and 6 (Vorbis and MP4), the same numbers as TagKind.
std::string getTagTypeString(std::int32_t tagType, const std::string& fallback) {
    switch (tagType) {
    case 1:
        return "ID3v1";
    case 2:
        return "ID3v2";
    case 3:
        return "APE";
    case 4:
        return "WMA";
    case 5:
        return "Vorbis";
    case 6:
        return "MP4";
    default:
        return fallback;
    }
}

std::string getTimeStringFromMillisecond(std::int32_t milliseconds) {
    // Truncates instead of rounding, so 59999 ms shows "00:59". Minutes do not wrap into hours, so
    // 3600000 ms shows "60:00".
    const std::int32_t total = milliseconds > 0 ? milliseconds / 1000 : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", total / 60, total % 60);
    return buf;
}

std::string getVersionString(const std::string& /*programPath*/) {
    // Built by string literal concatenation; programPath is not used.
    return VELMORA_VERSION ".0";
}

namespace {

// Transliterators are costly to build and not safe to share between threads: one per thread.
icu::Transliterator* latinizer() {
    // Built once per thread on first use. If the chain with Han-Latin/Names cannot be created, the
    // shorter chain is tried. If both fail, that thread keeps a null pointer, and getFirstLetter
    // gives "#".
    thread_local std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> tr(icu::Transliterator::createInstance(
            "Han-Latin/Names; Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            tr.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD,
                                                         status));
        }
        return U_SUCCESS(status) ? std::move(tr) : nullptr;
    }();
    return t.get();
}

std::string letterOf(UChar32 c) {
    // Folds ASCII lower case to upper case; any other character, accented letters included, gives
    // an empty string.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c));
    return {};
}

} // namespace

std::string getFirstLetter(const std::string& name) {
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    const auto len = static_cast<int32_t>(name.size());
    int32_t i = 0;
    UChar32 c = -1;
    // Skip leading white space; the first real character decides.
    while (i < len) {
        // U8_NEXT makes c negative for an ill-formed sequence, and such a character is skipped
        // just like white space.
        U8_NEXT(s, i, len, c);
        if (c >= 0 && !u_isUWhiteSpace(c)) break;
        c = -1;
    }
    // Empty names, names of white space only, and names whose bytes are all ill-formed.
    if (c < 0) return "#";
    if (std::string l = letterOf(c); !l.empty()) return l;
    // ASCII that is not a letter, such as digits and punctuation, gives "#" without
    // transliterating.
    if (c < 0x80) return "#";
    icu::Transliterator* tr = latinizer();
    if (!tr) return "#";
    // Kana readings may depend on the next character (small kana), so give the transliterator two.
    icu::UnicodeString text(c);
    if (i < len) {
        UChar32 next;
        U8_NEXT(s, i, len, next);
        // Only a letter or digit from the same Unicode block as the first character is added, such
        // as a small kana after a kana. A space, a mark or a character of another script is
        // dropped.
        if (next >= 0 && !u_isalpha(next) && !u_isdigit(next)) next = -1;
        if (next >= 0 && ublock_getCode(next) == ublock_getCode(c)) text.append(next);
    }
    tr->transliterate(text);
    // The first character of the Latin result that is not white space decides; if it is a digit or
    // another non-letter, the result is "#".
    for (int32_t k = 0; k < text.length(); ++k) {
        const UChar32 ch = text.char32At(k);
        if (u_isUWhiteSpace(ch)) continue;
        std::string l = letterOf(ch);
        return l.empty() ? "#" : l;
    }
    return "#";
}

} // namespace velmora
