// The peer of `larvessa-cli probe`: TagLib's FileRef over the files named on the command line,
// with tags and average audio properties, one line per file.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        TagLib::FileRef f(argv[i], true, TagLib::AudioProperties::Average);
        if (f.isNull() || !f.tag()) {
            std::puts("null");
            continue;
        }
        const TagLib::Tag* t = f.tag();
        const int length = f.audioProperties() ? f.audioProperties()->lengthInMilliseconds() : 0;
        std::printf("%s\t%s\t%s\t%u\t%d\n", t->title().toCString(true), t->artist().toCString(true),
                    t->album().toCString(true), t->track(), length);
    }
}
