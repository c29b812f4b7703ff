// lrc: the normalised form of a lyric file.
#include "cli.h"
#include "commands.h"

#include "lyrics/lrc_handle.h"

#include <QFile>

#include <cstdio>

namespace velmora::cli {

int cmdLrc(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption cp(
        "code-page", "Legacy code page of lyric files that are not UTF-8 (default 936).", "N");
    p.addOption(cp);
    p.addPositionalArgument("FILE", "LRC lyric file.");
    if (int rc = parseCommand(p, args, "Prints the normalised lyric text (UTF-8).", 1, 1); rc >= 0)
        return rc;
    int codePage = ctx.codePage;
    // --code-page overrides the context's code page for this command only; an unparsable value is
    // a usage error.
    if (p.isSet(cp) && !parseCodePage(p.value(cp), codePage)) return kExitUsage;
    TLyricHandle handle;
    const Result r = handle.LoadFromFile(argBytes(p.positionalArguments()[0]), codePage);
    if (!r) {
        printError(QString::fromStdString(r.error));
        return kExitFailed;
    }
    const std::string text = handle.ToText();
    // The text is written raw with fwrite, exactly as ToText returns it. fflush reports any
    // buffered write error, which turns into kExitFailed.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

} // namespace velmora::cli
