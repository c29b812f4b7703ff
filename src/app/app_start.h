// The program's start: arguments, data folder, single instance, the library, the main window.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {

struct StartOptions {
    std::string dataDir;            // --data-dir, else the default data folder
    std::vector<std::string> paths; // files and folders to add, absolute, as bytes
    std::string sink;               // --sink: the audio output for this run only
    bool help = false;
    bool version = false;
    std::string error; // an argument that could not be used
};

// Parses the command line; paths are taken from argv as bytes and made absolute.
StartOptions parseArguments(int argc, char** argv);

// Runs the window program (QApplication must exist); returns the exit code.
int runMainWindow(const StartOptions& options);

} // namespace velmora::app
