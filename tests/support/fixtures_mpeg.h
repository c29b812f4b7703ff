// Builders of MPEG audio files for tests, fuzzing and benchmark corpora: frames of any version,
// layer, bit rate, sampling rate and channel mode, with an optional Xing or VBRI first frame,
// and simple ID3v2/ID3v1 blocks around them. Throws std::invalid_argument for a combination the
// format has no header for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::test {

enum class MpegMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct MpegFrameSpec {
    int version = 1;   // 1, 2 or 25 (MPEG 2.5)
    int layer = 3;     // 1, 2 or 3
    int bitRate = 128; // kbit/s; 0 writes the free-format index
    int sampleRate = 44100;
    MpegMode mode = MpegMode::JointStereo;
    bool padding = false;
    int emphasis = 0; // 2 is the reserved value
};

// The 4 header bytes.
std::string mpegHeader(const MpegFrameSpec& spec);
// Bytes of one frame as the format defines it (a free-format frame is given 417 bytes).
std::size_t mpegFrameSize(const MpegFrameSpec& spec);
// `count` such frames back to back (header, zero filler).
std::string mpegFrames(const MpegFrameSpec& spec, std::size_t count);

enum class VbrKind { None, Xing, Vbri };

// One frame carrying a Xing header (frames and bytes fields set) or a VBRI header, each at the
// offset encoders put it.
std::string mpegVbrFrame(const MpegFrameSpec& spec, VbrKind kind, std::uint32_t frames,
                         std::uint32_t bytes);

// An ID3v2.3 tag of exactly `totalSize` bytes (at least 10): header and zero padding.
std::string id3v2Block(std::size_t totalSize);
// A 128-byte ID3v1 tag with the given title.
std::string id3v1Block(const std::string& title = "Title");

struct MpegFileSpec {
    MpegFrameSpec frame;
    std::size_t frames = 20; // audio frames after the optional VBR frame
    VbrKind vbr = VbrKind::None;
    std::uint32_t vbrFrames = 0;
    std::uint32_t vbrBytes = 0;
    std::string leading;  // bytes before the first frame (an ID3v2 block, junk)
    std::string trailing; // bytes after the last frame (an ID3v1 block, junk)
};

std::string buildMpegFile(const MpegFileSpec& spec);

} // namespace velmora::test
