// The entry points of a decoder plug-in library (a shared library whose name starts with "_IN"
// in a decoder folder). All are plain C functions found by name; strings are zero-terminated
// UTF-8, and a returned string belongs to the library and is copied at once by the caller.
#pragma once

extern "C" {

using DecInitFn = void (*)(void* window);
using DecCheckPlayableFileFn = int (*)(const char* file); // > 0: the library plays the file
using DecPlayFn = void (*)(const char* file);
using DecIntFn = int (*)(); // Pause, UnPause, Stop, GetSongPos, GetSongLen, GetPanning, EngineState
using DecTextFn = const char* (*)();                  // GetCurSong, GetDialogFilter
using DecTitleFn = const char* (*)(const char* file); // GetSongTitle
using DecLengthFn = int (*)(const char* file);        // GetSongLength (ms, -1 unknown)
using DecBufferFn = void (*)(void* buffer);           // GetWaveBuffer (8196 B), GetFFTData (2052 B)
using DecSetIntFn = void (*)(int value);              // SetPanning, SetSongPos, SetVolume
using DecWindowFn = void (*)(void* window);           // About, Config
using DecInfoFn = void (*)(const char* file, int value); // Info

// Optional entry points of this system: a library that has them plays to the player's output
// sink and follows its equalizer.
using DecSetOutputSinkFn = void (*)(const char* gstSinkDescription);
using DecSetEqualizerFn = void (*)(const int* gainsDb10);

} // extern "C"
