// larvessa-cli's exit codes: 0 done, 1 the operation failed, 2 usage error.
#pragma once

namespace velmora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

} // namespace velmora::cli
