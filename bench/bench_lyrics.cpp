// Parsing and normalising a long LRC text: a generated 10,000-line lyric (shuffled times, repeated
// texts, several tags per line, Chinese text), parsed and written back in its normalised form.
#include "lyrics/lrc_handle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Builds the test lyric: times i*370+5 ms are shuffled with the fixed seed 12345, so every run
// parses the same text and the lines arrive out of order for SortByTime.
std::string generate(int lines) {
    std::mt19937 rng(12345);
    std::vector<int> times(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
        times[static_cast<std::size_t>(i)] = i * 370 + 5;
    std::shuffle(times.begin(), times.end(), rng);
    auto tag = [](int ms) {
        char buf[32];
        // For example, 65375 ms gives minutes 1, seconds 65 % 60 = 5 and hundredths 6537 % 100 =
        // 37, so the tag is "[01:05.37]".
        std::snprintf(buf, sizeof buf, "[%02d:%02d.%02d]", ms / 60000, ms / 1000 % 60,
                      ms / 10 % 100);
        return std::string(buf);
    };
    std::string text = "[ti:长歌]\r\n[ar:歌手]\r\n[al:专辑]\r\n[by:bench]\r\n[offset:100]\r\n";
    for (int i = 0; i < lines; ++i) {
        text += tag(times[static_cast<std::size_t>(i)]);
        // Every tenth line takes the next time as a second tag and advances i, so all times are
        // used but there are fewer text lines than times.
        if (i % 10 == 0 && i + 1 < lines) text += tag(times[static_cast<std::size_t>(++i)]);
        // i % 997 repeats each text many times over the lyric.
        text += "第" + std::to_string(i % 997) + "句 歌词 line text\r\n";
    }
    return text;
}

} // namespace

int main() {
    const std::string text = generate(10000);
    constexpr int kRounds = 20;
    // The best of the rounds is kept rather than the median.
    double parseBest = 1e9, textBest = 1e9;
    std::size_t items = 0, outBytes = 0;
    for (int r = 0; r < kRounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // A fresh handle each round, so parsing never adds to the items of an earlier round.
        TLyricHandle h;
        h.Parse(text);
        h.SortByTime();
        const auto t1 = std::chrono::steady_clock::now();
        const std::string out = h.ToText();
        const auto t2 = std::chrono::steady_clock::now();
        parseBest = std::min(parseBest, std::chrono::duration<double, std::milli>(t1 - t0).count());
        textBest = std::min(textBest, std::chrono::duration<double, std::milli>(t2 - t1).count());
        items = h.Count();
        outBytes = out.size();
    }
    std::printf("LRC text: %zu bytes, %zu timed lines\n", text.size(), items);
    std::printf("parse + sort: %.2f ms (best of %d)\n", parseBest, kRounds);
    std::printf("normalise (ToText): %.2f ms (best of %d), %zu bytes out\n", textBest, kRounds,
                outBytes);
    std::printf("total: %.2f ms\n", parseBest + textBest);
    return 0;
}
