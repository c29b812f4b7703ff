// Success or failure of an operation that changes something, with the reason for the caller.
#pragma once

#include <string>
#include <utility>

namespace velmora {

struct Result {
    bool ok = true;
    std::string error;

    static Result success() { return {}; }
    static Result failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

} // namespace velmora
