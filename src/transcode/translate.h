// Re-encoding tag texts between the Chinese and Japanese code pages: a text read with the legacy
// code page is turned back into its bytes, read again as the source code page, and its script
// forms are mapped to the target's (simplified, traditional, Japanese) with OpenCC. Free of Qt.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UConverter; // ICU

namespace velmora::transcode {

inline constexpr int kCodePageGb = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageShiftJis = 932;

// "gb", "big5", "sjis" <-> 936, 950, 932.
std::optional<int> cjkCodePageFromKey(std::string_view key);
std::string cjkCodePageKey(int codePage);
bool isCjkCodePage(int codePage);

enum class Outcome {
    Unchanged,       // nothing to do
    Converted,       // `text` holds the new form
    NotInLegacy,     // the text cannot be turned back into legacy bytes without loss
    InvalidInSource, // the bytes are no valid text of the source code page
    NoEquivalent,    // some characters have no counterpart in the target (or legacy) code page
};
// A short English reason for reports ("" for Unchanged and Converted).
const char* outcomeReason(Outcome o);

struct FieldResult {
    Outcome outcome = Outcome::Unchanged;
    std::string text; // the converted text, or the original one when left
};

// ICU converter that stops at the first unmappable or invalid unit (never substitutes).
class StrictCodec {
  public:
    explicit StrictCodec(int codePage);
    ~StrictCodec();
    StrictCodec(const StrictCodec&) = delete;
    StrictCodec& operator=(const StrictCodec&) = delete;

    bool ok() const { return conv_ != nullptr; }
    int codePage() const { return codePage_; }
    std::optional<std::string> encode(std::string_view utf8) const;
    std::optional<std::string> decode(std::string_view bytes) const;

  private:
    int codePage_;
    UConverter* conv_ = nullptr;
};

// One OpenCC configuration ("s2t.json", ...), loaded from the system's data folder.
class ScriptMap {
  public:
    explicit ScriptMap(const std::string& config);
    ~ScriptMap();
    ScriptMap(const ScriptMap&) = delete;
    ScriptMap& operator=(const ScriptMap&) = delete;

    bool ok() const { return handle_ != nullptr; }
    std::string apply(std::string_view utf8) const;

  private:
    void* handle_ = nullptr;
};

// The OpenCC configurations that take text of one code page's script to another's, in order
// (empty when the pages are the same).
std::vector<std::string> scriptChain(int source, int target);

// Translate(S, T) for texts read with the legacy code page C. Not thread-safe: one per thread.
class Translator {
  public:
    Translator(int legacyCodePage, int source, int target);
    ~Translator();

    // Empty when ready, else why not (an unknown code page, a missing OpenCC configuration).
    const std::string& error() const { return error_; }

    // `mustFitLegacy`: the result is written back as legacy bytes (ID3v1), so it must also be
    // representable in C.
    FieldResult translate(const std::string& text, bool mustFitLegacy = false) const;

  private:
    std::unique_ptr<StrictCodec> legacy_, source_, target_;
    std::vector<std::unique_ptr<ScriptMap>> chain_;
    std::string error_;
};

} // namespace velmora::transcode
