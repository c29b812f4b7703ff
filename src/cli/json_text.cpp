/*
 * Writes compact JSON text by hand for media records and browse entries. appendJsonString walks
 * its input one UTF-8 sequence at a time using utf8Sequence, puts U+FFFD in place of each byte
 * that begins no well-formed sequence, and escapes quotes, backslashes and control characters.
 * TextWriter offers the same str, name, flag and num calls as the field lists in media_fields.h,
 * so jsonText drives those lists through it. Each tag record goes into a writer of its own and is
 * spliced in as a nested object, and the top-level media fields follow. A writer's text is
 * complete only after finish adds the closing brace.
 */
#include "json_text.h"

#include "media_fields.h"

#include "shared/codepage.h"
#include "shared/path_text.h"

#include <charconv>
#include <cmath>

namespace velmora::cli {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0: no overlong forms, no
// surrogates, nothing past U+10FFFF.
std::size_t utf8Sequence(std::string_view s) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above hold whatever the
    // signedness of char.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    if (b < 0x80) return 1;
    std::size_t n;
    // The lead byte narrows the second byte. E0 needs A0..BF, which rules out overlong three-byte
    // forms. ED allows only 80..9F, which rules out the surrogates. F0 needs 90..BF, which rules
    // out overlong four-byte forms. F4 allows only up to 8F, which keeps the result at or below
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    // C0 and C1 could only start overlong encodings of ASCII. They fail every branch, as do stray
    // continuation bytes 80..BF and F5..FF, so all of them return 0.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The size is tested before byte(1) is read. A sequence cut short at the end therefore gives
    // 0: "\xE2\x82" as the last two bytes has size 2, which is less than 3.
    if (s.size() < n || byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return n;
}

class TextWriter {
  public:
    void str(const char* k, const std::string& v) {
        key(k);
        appendJsonString(out, v);
    }
    // The value is written first, with its invalid bytes turned into U+FFFD. When the bytes are
    // not UTF-8, a "<k>Bytes" hex field follows, from which Reader::name in media_json.cpp
    // recovers the exact bytes.
    void name(const char* k, const std::string& v) {
        str(k, v);
        if (isValidUtf8(v)) return;
        key((std::string(k) + "Bytes").c_str());
        appendJsonString(out, toHex(v));
    }
    void flag(const char* k, bool v) {
        key(k);
        out += v ? "true" : "false";
    }
    void num(const char* k, double v) {
        key(k);
        // JSON has no NaN or infinity, so such a value is written as 0.
        if (!std::isfinite(v)) v = 0;
        char buf[32];
        // to_chars without a format gives the shortest text that reads back to the same double.
        // For example, 44100.0 becomes "44100".
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
    // The json text is inserted unchanged, so the caller must pass one complete JSON value.
    void object(const char* k, const std::string& json) {
        key(k);
        out += json;
    }
    // If no key was ever written, first is still true and the result is "{}". The buffer is moved
    // out, so the writer is spent after this call.
    std::string finish() {
        out += first ? "{}" : "}";
        return std::move(out);
    }

  private:
    // The opening brace is held back until the first key. Keys are not escaped, so they must be
    // plain JSON-safe text, like the literals in media_fields.h.
    void key(const char* k) {
        out += first ? "{\"" : ",\"";
        first = false;
        out += k;
        out += "\":";
    }
    std::string out;
    bool first = true;
};

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const std::size_t n = utf8Sequence(text);
        // Only the bad byte is dropped, and scanning resumes at the next byte. The trailing
        // "\xE2\x82" above therefore yields two U+FFFD, one for each byte.
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD for this one byte, as QString::fromUtf8 does
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        // Only a single byte can need escaping, so longer sequences are copied as they are.
        if (n > 1) {
            out.append(text.data(), n);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        } else {
            static constexpr char kShort[] = "btn\0fr"; // escapes of 0x08 to 0x0D
            if (c >= '\b' && c <= '\r' && c != '\v') {
                out += '\\';
                out += kShort[c - '\b'];
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        text.remove_prefix(n);
    }
    out += '"';
}

std::string jsonText(const TMediaInfo& m) {
    // Runs a record's field list through a fresh writer and returns the finished object text for
    // object().
    auto sub = [](const auto& rec, auto fields) {
        TextWriter w;
        fields(w, rec);
        return w.finish();
    };
    TextWriter w;
    w.object("APETag", sub(m.APETag, [](auto& b, auto& x) { fieldsAPE(b, x); }));
    w.object("CustomTag", sub(m.CustomTag, [](auto& b, auto& x) { fieldsCustom(b, x); }));
    w.object("ID3v1", sub(m.ID3v1, [](auto& b, auto& x) { fieldsID3v1(b, x); }));
    w.object("ID3v2", sub(m.ID3v2, [](auto& b, auto& x) { fieldsID3v2(b, x); }));
    w.object("MP4Tag", sub(m.MP4Tag, [](auto& b, auto& x) { fieldsMP4(b, x); }));
    w.object("VorbisComment", sub(m.VorbisComment, [](auto& b, auto& x) { fieldsVorbis(b, x); }));
    w.object("WMATag", sub(m.WMATag, [](auto& b, auto& x) { fieldsWMA(b, x); }));
    fieldsMedia(w, m);
    return w.finish();
}

// The ID is written as a JSON string, not a number. For example, jsonItem("Artist", "A\"b", "7")
// gives {"Artist":"A\"b","ID":"7"}.
std::string jsonItem(const char* nameKey, const std::string& name, const std::string& id) {
    TextWriter w;
    w.str(nameKey, name);
    w.str("ID", id);
    return w.finish();
}

} // namespace velmora::cli
