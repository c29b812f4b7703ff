// Killing a piece of work in the middle of a write, at a point that does not depend on timing.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora::test {

// Runs `work` in a child process that the system kills (SIGXFSZ) as soon as it writes past
// `limitBytes` into any one file. True when the child ended that way.
bool killedWhileWriting(std::uint64_t limitBytes, const std::function<void()>& work);

} // namespace velmora::test
