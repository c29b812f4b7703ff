/*
 * Runs the outside tools the format tests check against through /bin/sh and turns their output
 * into plain values. runCommand is the single path out: it captures standard output and reports
 * success only on a normal exit with status 0, so each helper here sees empty output on failure.
 * Paths go through shellQuote, and the mutagen and ffprobe readers parse their line output into
 * key-value maps.
 */
#include "external_tools.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace velmora::test {

// Single quotes stop every shell expansion; a quote inside is closed, escaped and reopened, so
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string runCommand(const std::string& command, bool* ok) {
    std::string out;
    // popen runs the command under /bin/sh and gives a stream of its standard output.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (ok) *ok = false;
        return out;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int status = ::pclose(pipe);
    // A command killed by a signal or exiting nonzero counts as failure, and its partial output is
    // dropped.
    const bool good = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) *ok = good;
    return good ? out : std::string();
}

bool haveProgram(const std::string& name) {
    bool ok = false;
    // command -v is a shell builtin; only its exit status matters, so all output is discarded.
    runCommand("command -v " + shellQuote(name) + " >/dev/null 2>&1", &ok);
    return ok;
}

bool ffmpeg(const std::string& args) {
    bool ok = false;
    // -y lets ffmpeg overwrite an existing output instead of asking; `args` are pasted in
    // unquoted.
    runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " </dev/null", &ok);
    return ok;
}

std::string decodedMd5(const std::string& path) {
    bool ok = false;
    const std::string out = runCommand("ffmpeg -nostdin -hide_banner -loglevel error -i " +
                                           shellQuote(path) + " -map 0:a:0 -f md5 - </dev/null",
                                       &ok);
    // rfind at position 0 is a starts-with test; the 32 hex digits follow "MD5=".
    if (!ok || out.rfind("MD5=", 0) != 0) return {};
    return out.substr(4, 32);
}

std::map<std::string, std::string> mutagenRead(const std::string& path) {
    static const char* const kScript = R"PY(
import sys, mutagen
f = mutagen.File(sys.argv[1])
if f is None: sys.exit(1)
i = f.info
print("length\t%.6f" % i.length)
print("sample_rate\t%d" % getattr(i, "sample_rate", 0))
print("channels\t%d" % getattr(i, "channels", 0))
print("bitrate\t%d" % getattr(i, "bitrate", 0))
for k, v in (f.tags or {}).items():
    if hasattr(v, "text"): v = v.text
    if isinstance(v, list): v = v[0] if v else ""
    if isinstance(v, tuple): v = "%d/%d" % v if v[1] else "%d" % v[0]
    if isinstance(v, bytes): continue
    print("%s\t%s" % (k, str(v).replace("\n", " ")))
)PY";
    bool ok = false;
    // The script goes as one quoted argument to -c and the path becomes sys.argv[1]; Python's
    // error output is discarded.
    const std::string out = runCommand("/usr/bin/python3 -c " + shellQuote(kScript) + " " +
                                           shellQuote(path) + " 2>/dev/null",
                                       &ok);
    std::map<std::string, std::string> fields;
    if (!ok) return fields;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        // Each line splits at its first tab; lines without one are skipped, and a repeated key
        // keeps its last value.
        if (tab != std::string::npos) fields[line.substr(0, tab)] = line.substr(tab + 1);
        at = end + 1;
    }
    return fields;
}

std::map<std::string, std::string> ffprobeRead(const std::string& path) {
    std::map<std::string, std::string> fields;
    bool ok = false;
    const std::string out = runCommand(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=sample_rate,channels,duration,bit_rate:format=duration,bit_rate:format_tags=title,"
        "artist -of "
        "default " +
            shellQuote(path) + " </dev/null",
        &ok);
    if (!ok) return fields;
    std::string prefix;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const std::size_t eq = line.find('=');
        // Keys after the [FORMAT] marker get the "format_" prefix, so stream and container values
        // with the same name stay apart; marker lines have no '=' and add nothing.
        if (line == "[FORMAT]") prefix = "format_";
        // ffprobe prints N/A for unknown values; those keys stay absent.
        if (eq != std::string::npos && line.substr(eq + 1) != "N/A")
            fields[prefix + line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

} // namespace velmora::test
