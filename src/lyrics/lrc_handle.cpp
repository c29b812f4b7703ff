#include "lrc_handle.h"

#include "shared/file_io.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>

namespace velmora {
namespace {

// Byte classes of the tag scanner (ASCII only; everything else counts as blank).
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isPunct(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}
bool isBlank(unsigned char c) {
    return !isDigit(c) && !isLetter(c) && !isPunct(c);
}

bool isSpaceOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpaceOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpaceOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The end of a line: the first CR or LF at or after `from`, or `limit` when none comes first.
// (LF alone ends a line too: files written on this platform usually have no CR.)
std::size_t lineEnd(std::string_view s, std::size_t from, std::size_t limit) {
    for (std::size_t i = from; i < limit; ++i)
        if (s[i] == '\r' || s[i] == '\n') return i;
    return limit;
}

// Finds the first of some bytes at or after a position. Identification tags search forward from
// rising positions, so the last answer is reused while it still holds: each byte is looked at
// about once, however many unclosed tags a hostile text holds.
class ForwardFinder {
  public:
    ForwardFinder(std::string_view s, const char* bytes) : s_(s), bytes_(bytes) {}
    std::size_t from(std::size_t pos) {
        if (!(valid_ && pos >= searchedFrom_ && pos <= found_)) {
            const std::size_t f = s_.find_first_of(bytes_, pos);
            found_ = f == std::string_view::npos ? s_.size() : f;
            searchedFrom_ = pos;
            valid_ = true;
        }
        return found_ == s_.size() ? std::string_view::npos : found_;
    }

  private:
    std::string_view s_;
    const char* bytes_;
    bool valid_ = false;
    std::size_t searchedFrom_ = 0;
    std::size_t found_ = 0;
};

// Upper bound of the line texts one parse makes: every time tag of a line gets its own copy of the
// text, so a hostile line with very many tags could otherwise fill the memory.
constexpr std::size_t kMaxItemTextBytes = 64u << 20;

// Decimal digits as a number, saturating far above any time that fits a 32-bit millisecond count.
std::int64_t groupValue(std::string_view digits) {
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    std::int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > kCap) return kCap;
    }
    return v;
}

// Converts a collected time text ("-00:01.5", "1:2:3", ...) into an item. False when the time
// does not fit a 32-bit millisecond count.
bool makeItem(std::string_view timeText, std::string text, TLyricItem& item) {
    bool negative = false;
    if (!timeText.empty() && timeText.front() == '-') {
        negative = true;
        timeText.remove_prefix(1);
    }
    std::string_view groups[4];
    std::size_t count = 0;
    char lastSep = 0;
    std::size_t i = 0;
    while (count < 4 && i < timeText.size()) {
        const std::size_t start = i;
        while (i < timeText.size() && isDigit(static_cast<unsigned char>(timeText[i])))
            ++i;
        groups[count++] = timeText.substr(start, i - start);
        if (i < timeText.size()) lastSep = timeText[i++];
    }
    if (count == 0) return false;

    // The part after "." is a decimal fraction of a second: ".5" 500 ms, ".05" 50, ".123" 123.
    std::int64_t fractionMs = 0;
    std::size_t whole = count;
    if (lastSep == '.' && count >= 2) {
        whole = count - 1;
        const std::string_view f = groups[count - 1];
        for (std::size_t k = 0; k < 3; ++k)
            fractionMs = fractionMs * 10 + (k < f.size() ? f[k] - '0' : 0);
    }
    static constexpr std::int64_t kUnit[3] = {1000, 60000, 3600000};
    std::int64_t ms = fractionMs;
    for (std::size_t g = 0; g < whole && g < 3; ++g)
        ms += groupValue(groups[whole - 1 - g]) * kUnit[g];
    if (ms > INT32_MAX) return false;

    std::string normalised;
    for (std::size_t g = 0; g < whole; ++g) {
        if (g) normalised += ':';
        normalised += groups[g];
    }
    if (whole < count) {
        const auto hundredths = static_cast<int>(fractionMs / 10);
        normalised += '.';
        normalised += char('0' + hundredths / 10);
        normalised += char('0' + hundredths % 10);
    }
    item.Time = static_cast<std::int32_t>(negative ? -ms : ms);
    item.TimeText = (negative && ms != 0) ? "-" + normalised : normalised;
    item.Text = std::move(text);
    return true;
}

class Parser {
  public:
    Parser(std::string_view text, TLRCInfo& info, std::vector<TLyricItem>& items)
        : s_(text), n_(text.size()), info_(info), items_(items), closes_(text, "]"),
          breaks_(text, "\r\n") {}

    void run() {
        if (n_ <= 3) return;
        std::size_t searchFrom = 0;
        std::size_t current = 0;
        for (;;) {
            const std::size_t open = s_.find('[', searchFrom);
            // A "[" is looked at only with at least five bytes after it, and while the scan has
            // not reached the last byte.
            if (open == std::string_view::npos || n_ - open < 6 || current + 1 >= n_) break;
            searchFrom = open + 1;
            current = open + 1;
            const auto next = static_cast<unsigned char>(s_[open + 1]);
            if (isDigit(next) || next == '-') {
                std::string timeText;
                if (readTimeTag(current, timeText)) onTag(open, current - 1, &timeText);
            } else if (isLetter(next)) {
                if (readInfoTag(open, current)) onTag(open, 0, nullptr);
            }
        }
        if (!pending_.empty()) flush(n_);
        // Values are copied once, at the end: a value replaced by a later tag costs nothing.
        std::string* fields[] = {&info_.Title, &info_.Artist, &info_.Album, &info_.By,
                                 &info_.Language};
        for (std::size_t k = 0; k < std::size(fields); ++k)
            if (values_[k]) *fields[k] = *values_[k];
    }

  private:
    // The next token at `p`: a punctuation byte, a run of digits or a run of letters (a run never
    // takes in the last byte of the text). Empty at the end of the text.
    std::string_view token(std::size_t& p) const {
        while (p < n_ && isBlank(static_cast<unsigned char>(s_[p])))
            ++p;
        if (p >= n_) return {};
        const auto c = static_cast<unsigned char>(s_[p]);
        const std::size_t start = p;
        if (isPunct(c)) {
            ++p;
        } else if (isDigit(c)) {
            while (p + 1 < n_ && isDigit(static_cast<unsigned char>(s_[p])))
                ++p;
        } else {
            while (p + 1 < n_ && isLetter(static_cast<unsigned char>(s_[p])))
                ++p;
        }
        return s_.substr(start, p - start);
    }

    // [N], [N.N], [N:N], [N:N.N], [N:N:N], [N:N:N.N], each optionally with "-" after the "[".
    bool readTimeTag(std::size_t& p, std::string& timeText) const {
        if (s_[p] == '-') {
            timeText += '-';
            ++p;
        }
        auto number = [&] {
            const std::string_view t = token(p);
            if (t.empty() || !isDigit(static_cast<unsigned char>(t[0]))) return false;
            timeText += t;
            return true;
        };
        auto next = [&] {
            const std::string_view t = token(p);
            return t.size() == 1 ? t[0] : '\0';
        };
        // After a "." only the hundredths and the closing bracket may follow.
        auto fractionAndClose = [&] {
            timeText += '.';
            return number() && next() == ']';
        };
        if (!number()) return false;
        for (int colons = 0;; ++colons) {
            const char sep = next();
            if (sep == ']') return true;
            if (sep == '.') return fractionAndClose();
            if (sep != ':' || colons == 2) return false;
            timeText += ':';
            if (!number()) return false;
        }
    }

    bool readInfoTag(std::size_t open, std::size_t& current) {
        static constexpr std::string_view kNames[] = {"ti", "ar", "al", "by", "la", "offset"};
        std::size_t which = std::size(kNames);
        for (std::size_t k = 0; k < std::size(kNames); ++k) {
            if (open + 1 + kNames[k].size() <= n_ &&
                equalsIgnoringCase(s_.substr(open + 1, kNames[k].size()), kNames[k])) {
                which = k;
                break;
            }
        }
        if (which == std::size(kNames)) return false;
        std::size_t p = open + 1 + kNames[which].size();
        if (token(p) != ":") {
            current = p;
            return false;
        }
        const std::size_t close = closes_.from(p);
        if (close == std::string_view::npos) {
            current = p;
            return false;
        }
        const std::string_view value = trimmed(s_.substr(p, std::min(breaks_.from(p), close) - p));
        if (which < 5)
            values_[which] = value;
        else
            parseOffset(value);
        current = close;
        return true;
    }

    void parseOffset(std::string_view v) {
        bool negative = false;
        if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
            negative = v[0] == '-';
            v.remove_prefix(1);
        }
        if (v.empty() || v.size() > 10) return;
        std::int64_t n = 0;
        for (char c : v) {
            if (!isDigit(static_cast<unsigned char>(c))) return;
            n = n * 10 + (c - '0');
        }
        if (negative) n = -n;
        if (n < INT32_MIN || n > INT32_MAX) return;
        info_.Offset = static_cast<std::int32_t>(n);
    }

    // A recognised tag at `open`; for a time tag, `close` is its "]" and `timeText` its time.
    void onTag(std::size_t open, std::size_t close, const std::string* timeText) {
        if (!pending_.empty()) {
            if (timeText && open == lastTimeEnd_ + 1) {
                pending_.push_back(*timeText);
            } else {
                flush(open);
            }
        }
        if (timeText) {
            if (pending_.empty()) pending_.push_back(*timeText);
            lastTimeEnd_ = close;
        }
    }

    // Makes one item per pending time with the text after the last time tag, up to the line end
    // or `limit`.
    void flush(std::size_t limit) {
        const std::size_t from = lastTimeEnd_ + 1;
        const std::string text(trimmed(s_.substr(from, lineEnd(s_, from, limit) - from)));
        for (const std::string& t : pending_) {
            if (textBytes_ + text.size() > kMaxItemTextBytes) break;
            TLyricItem item;
            if (makeItem(t, text, item)) {
                textBytes_ += text.size();
                items_.push_back(std::move(item));
            }
        }
        pending_.clear();
    }

    std::string_view s_;
    std::size_t n_;
    TLRCInfo& info_;
    std::vector<TLyricItem>& items_;
    std::vector<std::string> pending_;
    ForwardFinder closes_;
    ForwardFinder breaks_;
    std::optional<std::string_view> values_[5]; // ti, ar, al, by, la
    std::size_t textBytes_ = 0;
    std::size_t lastTimeEnd_ = 0;
};

} // namespace

void TLyricHandle::Clear() {
    info_ = {};
    items_.clear();
}

void TLyricHandle::Insert(std::size_t i, TLyricItem item) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(i, items_.size())),
                  std::move(item));
}

void TLyricHandle::Delete(std::size_t i) {
    if (i < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TLyricHandle::Parse(std::string_view text) {
    Clear();
    Parser(trimmed(text), info_, items_).run();
}

Result TLyricHandle::LoadFromFile(const std::string& path, int codePage) {
    Clear();
    std::string error;
    const auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + (error.empty() ? "cannot open" : error));
    if (file->size() > kMaxLyricBytes)
        return Result::failure(path + ": too large for a lyric file");
    std::string bytes;
    if (!file->readExact(0, static_cast<std::size_t>(file->size()), bytes))
        return Result::failure(path + ": read error");
    Parse(decodeLyricBytes(bytes, codePage));
    return Result::success();
}

void TLyricHandle::SortByTime() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TLyricItem& a, const TLyricItem& b) { return a.Time < b.Time; });
}

std::string TLyricHandle::HeaderText() const {
    std::string out;
    auto line = [&out](std::string_view word, std::string_view value) {
        value = trimmed(value);
        if (value.empty()) return;
        out += '[';
        out += word;
        out += value;
        out += "]\r\n";
    };
    line("La:", info_.Language);
    line("Ti:", info_.Title);
    line("Al:", info_.Album);
    line("Ar:", info_.Artist);
    line("By:", info_.By);
    if (info_.Offset != 0) out += "[Offset:" + std::to_string(info_.Offset) + "]";
    while (!out.empty() && isSpaceOrControl(out.back()))
        out.pop_back();
    return out;
}

std::string TLyricHandle::ToText() const {
    if (items_.empty()) return {};
    TLyricHandle copy = *this;
    copy.SortByTime();
    const std::vector<TLyricItem>& sorted = copy.items_;

    // Lines of one text are gathered on the line of the earliest of them, in time order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byText;
    byText.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        byText[sorted[i].Text].push_back(i);

    std::string out = HeaderText();
    out += "\r\n";
    std::vector<bool> written(sorted.size(), false);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (written[i]) continue;
        for (std::size_t j : byText[sorted[i].Text]) {
            written[j] = true;
            out += '[';
            out += sorted[j].TimeText;
            out += ']';
        }
        out += sorted[i].Text;
        out += "\r\n";
    }
    return out;
}

Result TLyricHandle::SaveToFile(const std::string& path) const {
    const std::string text = ToText();
    return writeFileAtomically(path, [&](OutputFile& out) {
        return out.write(text) ? Result::success() : Result::failure(path + ": cannot write");
    });
}

std::string decodeLyricBytes(std::string_view bytes, int codePage) {
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) return utf16ToUtf8(bytes.substr(2), false);
        if (b0 == 0xFE && b1 == 0xFF) return utf16ToUtf8(bytes.substr(2), true);
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (isValidUtf8(bytes)) return std::string(bytes);
    return decodeLegacy(bytes, codePage);
}

} // namespace velmora
