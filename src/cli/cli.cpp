/*
 * Shared helpers for the subcommands. parseCommand applies the common parsing, --help and
 * positional-count checks, and returns -1 when the command should go on. The print helpers write
 * UTF-8 to stdout, or to stderr with the tool's prefix. The rest convert argument bytes and check
 * a code page.
 */
#include "cli.h"

#include "shared/codepage.h"
#include "shared/qt_path.h"

#include <unistd.h>

#include <cstdio>

namespace velmora::cli {

int parseCommand(QCommandLineParser& parser, const QStringList& args, const QString& description,
                 int minPositional, int maxPositional) {
    parser.setApplicationDescription(description);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    parser.addOption(help);
    // Options after positional arguments still count as options, e.g. "SONG --save".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    if (!parser.parse(args)) {
        printError(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return kExitOk;
    }
    const auto n = parser.positionalArguments().size();
    // A negative maxPositional means no upper bound; with 1 and 1, zero or two arguments are
    // rejected.
    if (n < minPositional || (maxPositional >= 0 && n > maxPositional)) {
        printError(n < minPositional ? "missing arguments (see --help)"
                                     : "too many arguments (see --help)");
        return kExitUsage;
    }
    // -1 cannot clash with the exit codes 0, 1 and 2.
    return -1;
}

void printLine(const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
}

void printError(const QString& message) {
    std::fprintf(stderr, "larvessa-cli: %s\n", message.toUtf8().constData());
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

QString argText(std::string_view bytes) {
    return pathQString(bytes);
}

std::string argBytes(const QString& arg) {
    return pathBytes(arg);
}

// Plain UTF-8 decoding, so unlike argText it does not give back the original bytes.
QString displayName(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool parseCodePage(const QString& text, int& codePage) {
    bool ok = false;
    const int n = text.toInt(&ok);
    // On failure codePage keeps its previous value.
    if (!ok || !isKnownCodePage(n)) {
        printError(QString("unknown code page: %1").arg(text));
        return false;
    }
    codePage = n;
    return true;
}

} // namespace velmora::cli
