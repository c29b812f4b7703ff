// larvessa-cli: the music library without the window.
//
// The program itself serves the reading commands that scripts run most (probe, list, browse,
// --help, --version) over the tag library and the library database alone, so that they start
// in a few milliseconds. Everything else goes to the full command set on Qt
// (larvessa-cli-full.so, loaded from the program's folder), which gets the unchanged arguments:
// so does every case this path is not sure to handle the same way, such as an option it does
// not know, a command's --help, an argument error, or a library that must first be created or
// migrated. Both print through the same code (read_commands.h), byte for byte.
#include "cli_exit.h"
#include "program_module.h"
#include "read_commands.h"
#include "usage.h"

#include "core/schema.h"
#include "shared/codepage.h"
#include "shared/data_dir.h"
#include "shared/legacy_code_page.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

using namespace velmora;
using namespace velmora::cli;

namespace {

// serve() leaves the command to the full command set.
constexpr int kDecline = -1;

using Args = std::span<char* const>;

int runFullCommandSet(int argc, char** argv) {
    std::string error;
    void* module = openProgramModule("larvessa-cli-full.so", error);
    using MainFn = int (*)(int, char**);
    auto run = module ? reinterpret_cast<MainFn>(::dlsym(module, "velmoraCliMain")) : nullptr;
    if (!run) {
        printErrorText("the full command set is not installed: " + error);
        return kExitFailed;
    }
    return run(argc, argv); // the library stays loaded until the process ends
}

// An option with a value, as the full command set reads it: "--name=value" or "--name value".
bool optionValue(Args args, std::size_t& i, std::string_view name, std::string& value) {
    const std::string_view a = args[i];
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    if (a == name && i + 1 < args.size() && args[i + 1][0] != '-') {
        value = args[++i];
        return true;
    }
    return false;
}

// A number the full command set reads the same way: plain decimal digits, within int.
bool plainNumber(std::string_view s, long long max, long long& n) {
    if (s.empty() || s.size() > 18) return false;
    n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n <= max;
}

// The library of the data folder when it needs nothing written (see openCurrentMediaLibrary).
std::unique_ptr<Database> openLibraryToRead() {
    // Page buffers one at a time as pages are read, not twenty up front: each new page of
    // memory costs a page fault, which costs more here than reading a small library.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return openCurrentMediaLibrary(dataDir());
}

int serveProbe(Args args, int codePage) {
    if (args.empty()) return kDecline;
    for (const char* a : args)
        if (a[0] == '-' || a[0] == '\0') return kDecline;
    for (const char* a : args)
        printProbe(a, codePage);
    return kExitOk;
}

int serveList(Args args) {
    ListOptions o;
    bool count = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        std::string v;
        auto value = [&](std::string_view name, std::optional<std::string>& to) {
            if (!optionValue(args, i, name, v)) return false;
            to = v;
            return true;
        };
        if (a == "--count") {
            count = true;
        } else if (a == "--favor") {
            o.favor = true;
        } else if (a == "--exact") {
            o.exact = true;
        } else if (!value("--title", o.title) && !value("--artist", o.artist) &&
                   !value("--album", o.album) && !value("--file", o.file) &&
                   !value("--path", o.path) && !value("--file-bytes", o.fileBytes) &&
                   !value("--path-bytes", o.pathBytes) && !value("--type", o.type) &&
                   !value("--id", o.id) && !value("--category", o.category)) {
            return kDecline;
        }
    }
    long long n;
    for (const auto* id : {&o.id, &o.category})
        if (*id && (!plainNumber(**id, 999'999'999'999'999'999, n) || n == 0)) return kDecline;
    TSearchConditon condition;
    if (!buildListCondition(o, condition)) return kDecline;
    const auto db = openLibraryToRead();
    if (!db) return kDecline;
    return printSongs(*db, condition, count);
}

int serveBrowse(Args args) {
    for (const char* a : args)
        if (a[0] == '-') return kDecline;
    const auto list = args.empty() ? std::nullopt : browseListNamed(args[0]);
    if (!list || args.size() != (browseNeedsLetter(*list) ? 2u : 1u)) return kDecline;
    const auto db = openLibraryToRead();
    if (!db) return kDecline;
    return printBrowse(*db, *list, args.size() == 2 ? args[1] : "");
}

// The global options as the full command set reads them, then the command.
int serve(Args args) {
    std::string dataDirArg, v;
    int codePage = kDefaultCodePage;
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "-h" || a == "--help") {
            printUsage(stdout);
            return kExitOk;
        }
        if (a == "--version") {
            std::puts("larvessa-cli " VELMORA_VERSION);
            return kExitOk;
        }
        long long n;
        if (optionValue(args, i, "--data-dir", v)) {
            dataDirArg = v;
        } else if (optionValue(args, i, "--code-page", v)) {
            if (!plainNumber(v, 99999, n) || !isKnownCodePage(static_cast<int>(n))) return kDecline;
            codePage = static_cast<int>(n);
        } else {
            break;
        }
    }
    if (i >= args.size()) {
        printUsage(stderr);
        return kExitUsage;
    }
    const std::string_view command = args[i];
    const Args rest = args.subspan(i + 1);
    if (command != "probe" && command != "list" && command != "browse") return kDecline;
    setDataDir(dataDirArg);
    // Loading a code page costs time: the default one is there already.
    if (codePage != legacyCodePage()) setLegacyCodePage(codePage);
    if (command == "probe") return serveProbe(rest, codePage);
    if (command == "list") return serveList(rest);
    return serveBrowse(rest);
}

} // namespace

int main(int argc, char** argv) {
    // For tests: every command through the full command set.
    const char* fullOnly = std::getenv("VELMORA_CLI_FULL_ONLY");
    if (!fullOnly || !*fullOnly) {
        if (const int rc = serve(Args(argv, static_cast<std::size_t>(argc))); rc != kDecline)
            return rc;
    }
    return runFullCommandSet(argc, argv);
}
