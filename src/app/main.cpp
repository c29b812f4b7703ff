// larvessa: the music library in a window.
#include "app/app_start.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

// Prints the usage text when help was asked for, otherwise the version line. That line relies on
// VELMORA_VERSION expanding to a string literal joined at compile time. The function always
// returns 0 so main can pass it on as the exit code.
int printInfo(const velmora::app::StartOptions& start) {
    if (start.help) {
        std::puts("Usage: larvessa [--data-dir DIR] [--sink DESCRIPTION] [FILE|FOLDER...]\n\n"
                  "Starts the music library window; files and folders given are added to the\n"
                  "library (to the running window when one is open for the same data folder).\n"
                  "--sink plays through a GStreamer sink description for this run only\n"
                  "(default: the option AudioSink, else autoaudiosink).");
    } else {
        std::puts("larvessa " VELMORA_VERSION);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version answer without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Scanning stops at "--" so a file named like an option is not mistaken for one. The full
        // parse only runs when a help or version spelling appears, and parseArguments still
        // decides whether that flag really applies.
        if (a == "--") break;
        if (a == "-h" || a == "--help" || a == "--version") {
            const velmora::app::StartOptions early = velmora::app::parseArguments(argc, argv);
            if (early.help || early.version) return printInfo(early);
        }
    }
    QApplication app(argc, argv);
    const velmora::app::StartOptions start = velmora::app::parseArguments(argc, argv);
    if (start.help || start.version) return printInfo(start);
    // After QApplication is created the arguments are parsed again. A parse error is printed to
    // stderr, and the program returns 64 before any window opens.
    if (!start.error.empty()) {
        std::fprintf(stderr, "larvessa: %s\n", start.error.c_str());
        return 64;
    }
    return velmora::app::runMainWindow(start);
}
