/*
 * Keeps the two process-wide tag text settings in atomics that are read and written with relaxed
 * ordering, so any thread may read them without a lock. Each setter replaces the whole value, and
 * the code page setter drops any value isKnownCodePage rejects. The ID3v2 encoding can also be
 * parsed from option text and named back.
 */
#include "legacy_code_page.h"

#include "ascii.h"
#include "codepage.h"

#include <atomic>

namespace velmora {
namespace {
std::atomic<int> g_codePage{kDefaultCodePage};
std::atomic<Id3v2TextEncoding> g_id3v2Encoding{Id3v2TextEncoding::Utf16};
} // namespace

int legacyCodePage() {
    return g_codePage.load(std::memory_order_relaxed);
}

void setLegacyCodePage(int codePage) {
    if (isKnownCodePage(codePage)) g_codePage.store(codePage, std::memory_order_relaxed);
}

Id3v2TextEncoding id3v2TextEncoding() {
    return g_id3v2Encoding.load(std::memory_order_relaxed);
}

void setId3v2TextEncoding(Id3v2TextEncoding encoding) {
    g_id3v2Encoding.store(encoding, std::memory_order_relaxed);
}

std::optional<Id3v2TextEncoding> parseId3v2TextEncoding(std::string_view text) {
    // The text is trimmed and lower-cased first, so " UTF16 " and "Utf-16" both parse as Utf16.
    const std::string t = text::asciiLower(text::trim(text));
    if (t == "utf-16" || t == "utf16") return Id3v2TextEncoding::Utf16;
    if (t == "legacy") return Id3v2TextEncoding::Legacy;
    return std::nullopt;
}

std::string_view id3v2TextEncodingName(Id3v2TextEncoding encoding) {
    return encoding == Id3v2TextEncoding::Legacy ? "Legacy" : "UTF-16";
}

} // namespace velmora
