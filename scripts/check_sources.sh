#!/usr/bin/env bash
# Source checks that need no build: every tracked C/C++ file is formatted by .clang-format, and
# the parsers use the ASCII text rules of src/shared/ascii.h, never the locale-dependent C ones.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if ((${#sources[@]})) && ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/velmora-format.$$; then
    head -n 40 /tmp/velmora-format.$$ >&2
    echo "check: files above are not formatted (run clang-format -i on them)" >&2
    status=1
fi
rm -f /tmp/velmora-format.$$

parsers=(src/shared src/taglib src/core src/lyrics src/playlist)
if grep -rnE --include='*.cpp' --include='*.h' \
    '<cctype>|<ctype\.h>|\b(std::)?(toupper|tolower|isspace|isalpha|isalnum|isdigit|isxdigit|isupper|islower|ispunct)\s*\(' \
    "${parsers[@]}"; then
    echo "check: use the ASCII helpers of src/shared/ascii.h in parsers, not <cctype>" >&2
    status=1
fi
# Song paths are bytes: the window and the plug-ins never turn one into text with Qt's lossy
# name conversions (a GBK or Big5 name would no longer name its file). The uses that are not
# song paths are listed, each with its reason, in scripts/path_text_allow.txt.
allow=scripts/path_text_allow.txt
while IFS= read -r hit; do
    file=${hit%%:*}
    line=${hit#*:}
    line=${line#*:}
    allowed=0
    while IFS=$'\t' read -r afile fragment _reason; do
        [[ -z "$afile" || "$afile" == \#* ]] && continue
        if [[ "$afile" == "$file" && "$line" == *"$fragment"* ]]; then
            allowed=1
            break
        fi
    done <"$allow"
    if ((!allowed)); then
        echo "$hit" >&2
        echo "check: a song path goes through shared/qt_path.h (pathQString, pathBytes, isRegularFile)," \
            "not QFile::decodeName/encodeName or QFileInfo; list a use that is no song path in $allow" >&2
        status=1
    fi
done < <(grep -rnE --include='*.cpp' --include='*.h' \
    'QFile::(decodeName|encodeName)|QFileInfo\(' src/app plugins || true)
exit $status
