// Where the window program finds its files. What ships with the program (help page, skins,
// decoder and tool plug-ins) lies beside the executable; what the program writes (library,
// options, log) lies in the data folder, whose "skins", "plugin" and "decode" folders hold the
// user's own additions.
#pragma once

#include <string>

namespace velmora::app {

struct AppPaths {
    std::string programDir; // folder of the executable, no trailing "/"
    std::string dataDir;

    std::string databaseFile() const;
    std::string optionsFile() const;
    std::string logFile() const;
    std::string helpFile() const; // help/Larvessa.html beside the program
    std::string skinDir() const;
    std::string pluginDir() const;
    std::string decodeDir() const;

    // The folder of the running executable (from /proc/self/exe).
    static std::string currentProgramDir();
};

} // namespace velmora::app
