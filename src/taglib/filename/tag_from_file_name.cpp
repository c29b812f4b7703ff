#include "taglib/ferrolux.h"

namespace velmora {
std::optional<TBaseTag> getBaseTagFromFileName(const std::string&, const std::string&, std::string*) {
    return std::nullopt;
}
} // namespace velmora
