// MPEG audio stream analysis (mp3 files): finds the first audio frame after the ID3v2 tag (a
// header followed by two more of the same stream, within a bounded window), reads a Xing, Info or
// VBRI header in it, and derives version, layer, channel mode, sampling rate, bit rate, frame
// count and playing time; without such a header the bit rate comes from the frames that follow
// the first. Tags are read by the caller, which passes the sizes this analysis needs from them.
#pragma once

#include "mpeg_frame.h"
#include "shared/file_io.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class TMPEGaudio {
  public:
    struct VBRData {
        bool found = false;
        std::string id; // "Xing" (also for the "Info" of constant bit rate files) or "VBRI"
        std::uint32_t frames = 0;
        std::uint32_t bytes = 0;
    };

    struct FrameData {
        bool found = false;
        std::uint64_t position = 0; // absolute offset of the first frame
        std::uint16_t length = 0;   // bytes of that frame, header included
        mpeg::FrameHeader header;
    };

    TMPEGaudio() = default;
    void ResetData();

    // How far past the tags the first frame is looked for: a file with no audio there is not
    // audio, however long it is.
    static constexpr std::uint64_t kSearchWindow = 1u << 20;

    // `id3v2Size`: bytes of the ID3v2 tag at the start (0 when none), where the search begins.
    // `tailSize`: bytes of the ID3v1 tag and Lyrics3 block at the end (0 when none).
    // False only when the file cannot be read; finding no frame is not a failure (everything
    // is then reset, the file length included).
    bool ReadFromFile(const InputFile& file, std::uint64_t id3v2Size, std::uint64_t tailSize);
    // Opens the file itself and assumes no tags.
    bool ReadFromFile(const std::string& path);

    std::uint64_t FileLength() const { return fileLength_; }
    const VBRData& VBR() const { return vbr_; }
    const FrameData& Frame() const { return frame_; }
    std::uint64_t AudioStart() const { return audioStart_; }
    std::uint64_t AudioEnd() const { return audioEnd_; }

    // The derived values are 0 or empty when no frame was found.
    std::string Version() const;     // "MPEG 1", "MPEG 2", "MPEG 2.5", "MPEG ?"
    std::string Layer() const;       // "Layer I", "Layer II", "Layer III", "Layer ?"
    std::string ChannelMode() const; // "Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"
    int SampleRate() const;          // Hz
    int BitRate() const;             // kbit/s; the average of a VBR header when there is one
    std::uint32_t FrameCount() const;
    double Duration() const; // seconds
    // A frame was found, the bit rate is 8..448 kbit/s and the playing time at least 0.1 s.
    bool Valid() const;

  private:
    class Window;
    bool findFirstFrame(Window& w, std::uint64_t from);
    void readVbrHeader(Window& w);
    void sampleFrames(Window& w);
    int coefficient() const;
    int tableBitRate() const;
    std::uint64_t audioBytes() const {
        return audioEnd_ > audioStart_ ? audioEnd_ - audioStart_ : 0;
    }

    std::uint64_t fileLength_ = 0;
    VBRData vbr_;
    FrameData frame_;
    std::uint64_t audioStart_ = 0;
    std::uint64_t audioEnd_ = 0;
    // Without a usable VBR header: the mean size of the frames after the first, in bytes (0 when
    // none could be read), and the bit rate they share.
    double meanFrameBytes_ = 0.0;
    int sampledBitRate_ = 0; // kbit/s of the frames after the first when they all agree
};

} // namespace velmora
