// libFuzzer targets of the MP4, AIFF, DSF and WavPack readers and writers, one program per format
// (FUZZ_EXTENSION names it). The first byte picks a save, the rest is the file. Every probe must
// give a record or nothing; every save must either succeed or leave the file byte for byte as it
// was, and a file it wrote must probe again.
#include "taglib/ferrolux.h"
#include "taglib/mp4/mp4_writer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace velmora;

namespace {

const std::string& scratch() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/velmora-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    return dir;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void checkProbe(const std::string& path) {
    const auto info = getMediaInfo(path);
    if (info && (info->TimeLength < 0 || info->FileSize < 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int op = data[0] % 4;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = scratch() + "/f." FUZZ_EXTENSION;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    checkProbe(path);
    Result r;
    switch (op) {
    case 0: {
        TMP4Taglib t;
        t.Valid = true;
        t.Title = "新标题";
        t.Track = "3/12";
        t.Comment = std::string(300, 'c');
        r = saveMP4ToFile(path, t);
        break;
    }
    case 1: {
        TID3V2Taglib t;
        t.Valid = data[0] & 0x80;
        t.Title = "新标题";
        t.Track = "7";
        r = saveID3V2ToFile(path, t);
        break;
    }
    case 2: {
        TAPETaglib t;
        t.Valid = true;
        t.Artist = "新";
        r = saveAPETagToFile(path, t);
        break;
    }
    default:
        return 0; // probe only
    }
    if (!r && readAll(path) != bytes) std::abort(); // a failed save changed the file
    if (r) checkProbe(path);
    return 0;
}
