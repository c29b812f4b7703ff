// The output sink of the options file: one audio sink element and its properties, checked
// against GStreamer's registry; pipelines and other elements are refused.
#include "player/sink_option.h"

#include <gtest/gtest.h>

namespace velmora::player {
namespace {

TEST(SinkOption, AcceptsOneAudioSinkWithItsPropertiesAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* description; // nullptr: refused
        const char* reason;      // part of the refusal
    };
    const Case cases[] = {
        {"", "", ""},
        {"  ", "", ""},
        {"autoaudiosink", "autoaudiosink", ""},
        {"fakesink sync=true", "fakesink sync=true", ""},
        {" fakesink  sync=true  name=\"out put\" ", "fakesink sync=true name=\"out put\"", ""},
        {"autoaudiosink sync=false", "autoaudiosink sync=false", ""},
        // What a pipeline in the option could do: write any file.
        {"wavenc ! filesink location=/tmp/x.wav", nullptr, "pipeline"},
        {"fakesink name=\"a ! b\"", nullptr, "pipeline"},
        {"filesink location=/tmp/x.wav", nullptr, "not an audio output"},
        {"audioconvert", nullptr, "not an audio output"},
        {"no_such_sink_element", nullptr, "no GStreamer element"},
        {"fakesink no-such-property=1", nullptr, "no settable property"},
        {"fakesink sync=maybe", nullptr, "not a value"},
        {"fakesink name=\"open", nullptr, "not closed"},
        {"fakesink sync", nullptr, "property=value"},
        {"(fakesink)", nullptr, "no element name"},
    };
    for (const Case& c : cases) {
        const SinkOption r = checkSinkOption(c.text);
        if (c.description) {
            EXPECT_EQ(r.refusal, "") << c.text;
            EXPECT_EQ(r.description, c.description) << c.text;
        } else {
            EXPECT_EQ(r.description, "") << c.text;
            EXPECT_NE(r.refusal.find(c.reason), std::string::npos) << c.text << ": " << r.refusal;
        }
    }
}

} // namespace
} // namespace velmora::player
