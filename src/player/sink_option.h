// The audio output named in the options file. Unlike the command line's --sink, which may be any
// GStreamer description, the option names one audio sink element with its properties
// ("pulsesink device=alsa_output.usb buffer-time=50000"): a pipeline there could write any file
// the user can, and the options file outlives the run that wrote it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora::player {

struct SinkElementSpec {
    std::string factory;
    std::vector<std::pair<std::string, std::string>> properties; // name, value as written
};

// Parses "name prop=value ..." (a value may be in double quotes, with \" and \\ escapes).
// Nothing, with the reason in `why`, for anything else; a "!" (a pipeline) is always refused.
bool parseSinkElement(const std::string& text, SinkElementSpec& spec, std::string* why);

struct SinkOption {
    std::string description; // for the player; empty: the default output
    std::string refusal;     // why the option's text was not used; empty when it was
};

// Checks the option's text against GStreamer's registry: the element must be a sink that plays
// audio (or fakesink, which discards it), made by its factory, and every property must exist,
// be writable and take its value. The description handed on names that element alone.
SinkOption checkSinkOption(const std::string& text);

} // namespace velmora::player
