// A stand-in decoder library for the driver tests, built twice: FAKE_FULL has every entry point
// the player reaches; without it the library accepts files but lacks the playing ones.
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int initCalls = 0;
int state = 1001;
std::string current;
} // namespace

EXPORT void Init(void*) {
    ++initCalls;
}
EXPORT int FakeInitCalls() {
    return initCalls;
}

EXPORT int CheckPlayableFile(const char* file) {
    const std::size_t n = std::strlen(file);
    return n > 4 && std::strcmp(file + n - 4, ".ape") == 0 ? FAKE_ANSWER : 0;
}

EXPORT const char* GetDialogFilter() {
    return FAKE_FILTER;
}

#ifdef FAKE_FULL
EXPORT void Play(const char* file) {
    current = file;
    state = 1002;
}
EXPORT int Pause() {
    state = 1003;
    return 1;
}
EXPORT int UnPause() {
    state = 1002;
    return 1;
}
EXPORT int Stop() {
    state = 1001;
    return 1;
}
EXPORT int EngineState() {
    return state;
}
EXPORT int GetSongLen() {
    return 1234;
}
EXPORT int GetSongPos() {
    return state == 1002 ? 500 : 0;
}
EXPORT const char* GetCurSong() {
    return current.c_str();
}
#endif
