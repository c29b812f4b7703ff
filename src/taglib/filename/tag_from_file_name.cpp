// Basic tag fields from a file name: the user's pattern becomes a regular expression in which
// %1..%6 are lazy capture groups and most other characters stand for themselves.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "taglib/ferrolux.h"
#include "taglib/filename/path_tail.h"

#include <algorithm>
#include <array>
#include <memory>

namespace velmora {

namespace {

// Generous for real names, small enough that a pathological pattern fails fast.
constexpr std::uint32_t kMatchLimit = 1'000'000;
// Together with the match limit, this bounds the backtracking that lazy groups over a long name
// can cause.
constexpr std::uint32_t kDepthLimit = 10'000;
// pcre2_set_heap_limit counts in kibibytes.
constexpr std::size_t kHeapLimitKiB = 20'000;

struct Placeholder {
    // 1-based so that 0 can mean absent. An absent placeholder sorts first and takes no group.
    std::size_t position; // 1-based position in the pattern, 0 when absent
    std::string TBaseTag::*field;
};

// The search resumes after the inserted text, so a replacement that contains `from` (such as "\\"
// to "\\\\") is not scanned again and cannot loop.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string buildExpression(std::string pattern) {
    // Order matters: the backslash first, so that the escapes added after it stay escapes.
    replaceAll(pattern, "\\", "\\\\");
    replaceAll(pattern, "(", "\\(");
    replaceAll(pattern, ")", "\\)");
    replaceAll(pattern, "[", "\\[");
    replaceAll(pattern, "]", "\\]");
    // This step runs after the bracket escapes, so the class brackets it adds stay unescaped.
    replaceAll(pattern, ".", "[.]");
    // For example, "%1 - %2.mp3" becomes "(.*?) - (.*?)[.]mp3$".
    for (char n = '1'; n <= '6'; ++n)
        replaceAll(pattern, std::string{'%', n}, "(.*?)");
    // Only the end is anchored. The match starts at the name's first position, so the first group
    // takes everything before the pattern's next literal text.
    return pattern + "$";
}

template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Code = std::unique_ptr<pcre2_code, Deleter<pcre2_code, pcre2_code_free>>;
using MatchData =
    std::unique_ptr<pcre2_match_data, Deleter<pcre2_match_data, pcre2_match_data_free>>;
using MatchContext =
    std::unique_ptr<pcre2_match_context, Deleter<pcre2_match_context, pcre2_match_context_free>>;

// With 8-bit code units each PCRE2_UCHAR is one byte, so the message is read as a char string from
// the zeroed buffer.
std::string pcreMessage(int code) {
    std::array<PCRE2_UCHAR, 256> buf{};
    pcre2_get_error_message(code, buf.data(), buf.size());
    return reinterpret_cast<const char*>(buf.data());
}

} // namespace

std::optional<TBaseTag> getBaseTagFromFileName(const std::string& fileName,
                                               const std::string& pattern, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<TBaseTag> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // A success or a plain mismatch leaves `error` empty, which tells a mismatch apart from a
    // failure, since both return nothing.
    if (error) error->clear();

    // Groups follow the placeholders' order in the pattern (stable: absent ones stay first).
    std::array<Placeholder, 6> order = {{{0, &TBaseTag::Artist},
                                         {0, &TBaseTag::Title},
                                         {0, &TBaseTag::Track},
                                         {0, &TBaseTag::Album},
                                         {0, &TBaseTag::Year},
                                         {0, &TBaseTag::Comment}}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t at = pattern.find(std::string{'%', static_cast<char>('1' + i)});
        order[i].position = at == std::string::npos ? 0 : at + 1;
    }
    // For example, "%2 - %1" gives Title position 1 and Artist position 6, so Title takes group 1
    // and Artist group 2.
    std::stable_sort(order.begin(), order.end(), [](const Placeholder& a, const Placeholder& b) {
        return a.position < b.position;
    });

    const std::string expression = buildExpression(pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // PCRE2_UTF makes a name that is not valid UTF-8 a match error rather than a mismatch.
    // PCRE2_DOTALL lets a group span newlines.
    const Code code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
        PCRE2_UTF | PCRE2_DOTALL | PCRE2_NEVER_BACKSLASH_C, &errorCode, &errorOffset, nullptr));
    if (!code)
        return fail("invalid pattern \"" + pattern + "\": " + pcreMessage(errorCode) +
                    " (at character " + std::to_string(errorOffset) + " of \"" + expression +
                    "\")");

    const MatchContext context(pcre2_match_context_create(nullptr));
    const MatchData match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!context || !match) return fail("out of memory");
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKiB);

    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(fileName.data()),
                               fileName.size(), 0, 0, match.get(), context.get());
    // No match is not an error, so `error` stays empty.
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        return fail("the pattern \"" + pattern + "\" is too complex to match this name");
    if (rc < 0) return fail("cannot match the name \"" + fileName + "\": " + pcreMessage(rc));

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    const std::uint32_t groups = pcre2_get_ovector_count(match.get());
    TBaseTag tag;
    // Group 0 is the whole match, so placeholders count from 1 in their sorted order.
    std::uint32_t group = 1;
    // Because absent placeholders sorted first and are skipped, each group number goes to the
    // field of the next placeholder present in the pattern.
    for (const Placeholder& p : order) {
        if (p.position == 0) continue;
        std::string value;
        // A group may be absent (more placeholders than groups after "{", or an unused "|" branch).
        if (group < groups && group < static_cast<std::uint32_t>(rc) &&
            ovector[2 * group] != PCRE2_UNSET)
            value =
                fileName.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
        ++group;
        tag.*p.field = std::move(value);
        // Valid is set only when the pattern has at least one placeholder. A matching pattern
        // without any yields a tag with Valid false.
        tag.Valid = true;
    }
    return tag;
}

std::string pathTailForPattern(const std::string& path, const std::string& pattern) {
    // As many trailing parts of the path as the pattern has parts itself.
    const auto parts = static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '/'));
    std::size_t start = path.size();
    // The loop runs once more than the pattern has slashes. For ".../Pop/Album/Singer - Song.mp3"
    // with one slash, it stops at the slash before "Album".
    for (std::size_t n = 0; n <= parts && start != std::string::npos && start > 0; ++n)
        start = path.rfind('/', start - 1);
    // If the path has fewer parts than needed, the whole path is returned. A start of 0 drops only
    // a leading slash.
    return start == std::string::npos ? path : path.substr(start + 1);
}

} // namespace velmora
