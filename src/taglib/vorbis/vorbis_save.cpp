// saveVorbisToFile: the container is chosen by extension and must then be what its content says.
#include "taglib/ferrolux.h"
#include "taglib/media_file.h"

namespace velmora {

Result saveFlacComment(const std::string& path, const TVorbisTaglib& tag);
Result saveOggComment(const std::string& path, const TVorbisTaglib& tag);

Result saveVorbisToFile(const std::string& path, const TVorbisTaglib& tag) {
    const std::string ext = probeExtension(path);
    if (ext == "flac") return saveFlacComment(path, tag);
    if (ext == "ogg" || ext == "oga" || ext == "opus") return saveOggComment(path, tag);
    return Result::failure(path + ": this file type has no Vorbis comment (." + ext + ")");
}

} // namespace velmora
