// The independent tools the format tests check against: encoders to make files (ffmpeg, wavpack),
// and readers to check them (ffprobe, mutagen through Debian's python3).
#pragma once

#include <map>
#include <string>

namespace velmora::test {

// A word quoted for /bin/sh.
std::string shellQuote(const std::string& word);
// Runs a /bin/sh command; its standard output, or nothing with `ok` false when it failed.
std::string runCommand(const std::string& command, bool* ok = nullptr);
// Whether a program is on the PATH.
bool haveProgram(const std::string& name);

// ffmpeg with quiet output and no questions (`args` already quoted); true when it succeeded.
bool ffmpeg(const std::string& args);
// The MD5 of the decoded samples of the first audio stream, as ffmpeg gives it; empty on failure.
std::string decodedMd5(const std::string& path);

// What mutagen reads: "length", "sample_rate", "channels", "bitrate" and each tag key (the first
// value as text; number pairs "3/12"). Empty when mutagen cannot read the file.
std::map<std::string, std::string> mutagenRead(const std::string& path);

// What ffprobe reads of the first audio stream: "sample_rate", "channels", "duration",
// "bit_rate", and the container's "format_duration", "format_bit_rate" and its title and artist
// tags as "format_TAG:" and the key as stored (absent when unknown).
std::map<std::string, std::string> ffprobeRead(const std::string& path);

} // namespace velmora::test
