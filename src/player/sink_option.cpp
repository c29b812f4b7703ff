/*
 * Turns the options file's sink text into a GStreamer description of one audio sink element, or
 * into a reason for refusing it. parseSinkElement splits the text into a factory name and
 * property=value pairs without touching GStreamer. checkSinkOption then looks the factory up in
 * the registry, creates a throwaway element and sets each property on it, so only values GStreamer
 * itself accepts are passed on. The description it returns is rebuilt from the parsed parts, each
 * value requoted by quoted(), not copied from the input text.
 */
#pragma GCC diagnostic ignored "-Wold-style-cast" // GStreamer's cast macros

#include "sink_option.h"

#include "eq_element.h"

#include <gst/gst.h>

#include <memory>

namespace velmora::player {
namespace {

// Element and property names are ASCII letters, digits, '-' and '_'; no locale is consulted.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value as the description writes it: bare when it is a plain word, else quoted.
std::string quoted(const std::string& value) {
    // An empty value is never plain, so it is written as "" rather than vanishing from the
    // description.
    bool plain = !value.empty();
    // '.', ':' and '/' may also stay bare, so a value like alsa_output.usb is not quoted.
    for (char c : value)
        plain = plain && (isNameChar(c) || c == '.' || c == ':' || c == '/');
    if (plain) return value;
    std::string out = "\"";
    for (char c : value) {
        // Escapes quotes and backslashes so that parseSinkElement reads the same value back: a"b
        // is written as "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

bool parseSinkElement(const std::string& text, SinkElementSpec& spec, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // Cleared first, so after a failure spec holds only what was parsed before the error.
    spec = {};
    // Checked over the whole text, inside quoted values too.
    if (text.find('!') != std::string::npos)
        return fail("a pipeline is not accepted here, only one sink element and its properties");
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    };
    auto name = [&] {
        const std::size_t start = at;
        while (at < text.size() && isNameChar(text[at]))
            ++at;
        return text.substr(start, at - start);
    };
    skipSpace();
    spec.factory = name();
    if (spec.factory.empty()) return fail("no element name");
    for (;;) {
        const std::size_t before = at;
        skipSpace();
        if (at == text.size()) break;
        // Each property must follow at least one blank: "pulsesink,x=1" stops here at ",", and so
        // does a value glued to a closing quote.
        if (at == before) return fail("unexpected \"" + text.substr(at, 1) + "\"");
        std::string property = name();
        // "volume=" with nothing after it is accepted with an empty value.
        if (property.empty() || at == text.size() || text[at] != '=')
            return fail("expected property=value at \"" + text.substr(at) + "\"");
        ++at;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            bool closed = false;
            for (++at; at < text.size(); ++at) {
                // A backslash takes the next character literally; a lone trailing backslash is
                // kept, and the quote then stays unclosed.
                if (text[at] == '\\' && at + 1 < text.size()) {
                    value += text[++at];
                } else if (text[at] == '"') {
                    closed = true;
                    ++at;
                    break;
                } else {
                    value += text[at];
                }
            }
            if (!closed) return fail("a quoted value is not closed");
        } else {
            // A '"' inside an unquoted value ends it, and the next loop pass refuses that quote as
            // unexpected.
            while (at < text.size() && !isSpace(text[at]) && text[at] != '"')
                value += text[at++];
        }
        spec.properties.emplace_back(std::move(property), std::move(value));
    }
    return true;
}

SinkOption checkSinkOption(const std::string& text) {
    SinkOption out;
    SinkElementSpec spec;
    std::string why;
    auto refuse = [&](std::string reason) {
        out.description.clear();
        out.refusal = std::move(reason);
        return out;
    };
    // Empty or all-blank text means the default output: description and refusal both stay empty.
    bool blank = true;
    for (char c : text)
        blank = blank && isSpace(c);
    if (blank) return out;
    if (!parseSinkElement(text, spec, &why)) return refuse(why);

    ensureGStreamer();
    // The deleter releases the reference from gst_element_factory_find on every return below.
    std::unique_ptr<GstElementFactory, void (*)(GstElementFactory*)> factory(
        gst_element_factory_find(spec.factory.c_str()),
        [](GstElementFactory* f) { gst_object_unref(f); });
    if (!factory) return refuse("no GStreamer element \"" + spec.factory + "\"");
    const char* klass = gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_KLASS);
    // A sink whose class metadata contains "Audio", or fakesink by name.
    const bool audioSink =
        gst_element_factory_list_is_type(factory.get(), GST_ELEMENT_FACTORY_TYPE_SINK) &&
        ((klass && std::string(klass).find("Audio") != std::string::npos) ||
         spec.factory == "fakesink");
    if (!audioSink) return refuse("\"" + spec.factory + "\" is not an audio output");

    GstElement* element = gst_element_factory_create(factory.get(), nullptr);
    if (!element) return refuse("\"" + spec.factory + "\" cannot be made");
    // Takes the floating reference, so each later gst_object_unref frees the element.
    gst_object_ref_sink(element);
    std::string description = spec.factory;
    for (const auto& [name, value] : spec.properties) {
        GParamSpec* p = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str());
        // Construct-only properties cannot be set on an element that already exists.
        if (!p || !(p->flags & G_PARAM_WRITABLE) || (p->flags & G_PARAM_CONSTRUCT_ONLY)) {
            gst_object_unref(element);
            return refuse("\"" + spec.factory + "\" has no settable property \"" + name + "\"");
        }
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(p));
        // g_param_value_validate answers true when it had to change the value to fit the
        // property's range, so an out-of-range number is refused rather than clamped.
        const bool taken =
            gst_value_deserialize(&v, value.c_str()) && !g_param_value_validate(p, &v);
        if (taken) g_object_set_property(G_OBJECT(element), name.c_str(), &v);
        g_value_unset(&v);
        if (!taken) {
            gst_object_unref(element);
            return refuse("\"" + value + "\" is not a value of " + spec.factory + "'s \"" + name +
                          "\"");
        }
        description += " " + name + "=" + quoted(value);
    }
    gst_object_unref(element);
    out.description = std::move(description);
    return out;
}

} // namespace velmora::player
