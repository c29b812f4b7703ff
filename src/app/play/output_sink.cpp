/*
 * Tests a GStreamer sink description without playing anything. The description is parsed into a
 * bin and taken to READY on a bus of its own to see whether the device opens. The bin is then torn
 * down, and the error text is returned, or an empty string on success.
 */
#pragma GCC diagnostic ignored "-Wold-style-cast" // GStreamer's cast macros

#include "output_sink.h"

#include "player/eq_element.h"

#include <gst/gst.h>

namespace velmora::play {

QString outputSinkError(const QString& description) {
    player::ensureGStreamer();
    // A blank description is tested as autoaudiosink.
    const QString text =
        description.trimmed().isEmpty() ? QStringLiteral("autoaudiosink") : description.trimmed();
    GError* error = nullptr;
    // With TRUE, unlinked pads are ghosted, so a description of several linked elements becomes
    // one bin.
    GstElement* sink = gst_parse_bin_from_description(text.toUtf8().constData(), TRUE, &error);
    if (!sink) {
        QString why = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
        g_clear_error(&error);
        return why;
    }
    g_clear_error(&error);
    // Sinking the floating reference makes the final gst_object_unref the one that frees the bin.
    gst_object_ref_sink(sink);
    // A private bus keeps the error message, so it can be popped here without a main loop.
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(sink, bus);
    QString why;
    // READY opens the device without waiting for data, so this cannot hang on a stalled sink.
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        why = QStringLiteral("the output cannot be opened");
        if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            if (e) why = QString::fromUtf8(e->message);
            g_clear_error(&e);
            gst_message_unref(m);
        }
    }
    // The bin is returned to NULL before it is released, as GStreamer requires; this applies on
    // success and failure alike.
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_element_set_bus(sink, nullptr);
    gst_object_unref(bus);
    gst_object_unref(sink);
    return why;
}

} // namespace velmora::play
