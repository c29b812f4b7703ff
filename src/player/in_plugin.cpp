/*
 * Wraps one decoder library loaded with QLibrary; each method looks up the library's C entry point
 * by name and calls it. File names are passed in their path byte form, and returned texts are
 * copied into QString at once. A missing entry point or an unloaded library yields 0, an empty
 * string or no action.
 */
#include "in_plugin.h"

#include "decoder_api.h"

#include "shared/qt_path.h"

namespace velmora::player {
namespace {

// The returned temporary lives until the end of the full expression, so constData stays valid for
// the whole library call.
QByteArray nameBytes(const QString& file) {
    return QByteArray::fromStdString(pathBytes(file));
}

QString copyText(const char* text) {
    // A null text from the library becomes an empty QString.
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

TPlugIn::TPlugIn(const QString& path) : library_(std::make_unique<QLibrary>(path)) {
    // A load failure is kept in loaded_; after that, entry returns nullptr for every name.
    loaded_ = library_->load();
}

int TPlugIn::callInt(const char* name) {
    auto fn = entry<DecIntFn>(name);
    return fn ? fn() : 0;
}

int TPlugIn::CheckPlayableFile(const QString& file) {
    auto fn = entry<DecCheckPlayableFileFn>("CheckPlayableFile");
    return fn ? fn(nameBytes(file).constData()) : 0;
}

void TPlugIn::Init(void* window) {
    if (auto fn = entry<DecInitFn>("Init")) fn(window);
}

void TPlugIn::Play(const QString& file) {
    if (auto fn = entry<DecPlayFn>("Play")) fn(nameBytes(file).constData());
}

int TPlugIn::Pause() {
    return callInt("Pause");
}
int TPlugIn::UnPause() {
    return callInt("UnPause");
}
int TPlugIn::Stop() {
    return callInt("Stop");
}
int TPlugIn::GetSongPos() {
    return callInt("GetSongPos");
}
int TPlugIn::GetSongLen() {
    return callInt("GetSongLen");
}
int TPlugIn::GetPanning() {
    return callInt("GetPanning");
}
int TPlugIn::EngineState() {
    return callInt("EngineState");
}

QString TPlugIn::GetCurSong() {
    auto fn = entry<DecTextFn>("GetCurSong");
    // Decoded as a file name, unlike the other texts, which are read as UTF-8.
    return fn ? QFile::decodeName(fn()) : QString();
}

QString TPlugIn::GetDialogFilter() {
    auto fn = entry<DecTextFn>("GetDialogFilter");
    return fn ? copyText(fn()) : QString();
}

QString TPlugIn::GetSongTitle(const QString& file) {
    auto fn = entry<DecTitleFn>("GetSongTitle");
    return fn ? copyText(fn(nameBytes(file).constData())) : QString();
}

int TPlugIn::GetSongLength(const QString& file) {
    auto fn = entry<DecLengthFn>("GetSongLength");
    return fn ? fn(nameBytes(file).constData()) : 0;
}

void TPlugIn::GetWaveBuffer(void* buffer) {
    if (auto fn = entry<DecBufferFn>("GetWaveBuffer")) fn(buffer);
}

void TPlugIn::GetFFTData(void* buffer) {
    if (auto fn = entry<DecBufferFn>("GetFFTData")) fn(buffer);
}

void TPlugIn::SetPanning(int pan) {
    if (auto fn = entry<DecSetIntFn>("SetPanning")) fn(pan);
}

void TPlugIn::SetSongPos(int ms) {
    if (auto fn = entry<DecSetIntFn>("SetSongPos")) fn(ms);
}

void TPlugIn::SetVolume(int volume) {
    if (auto fn = entry<DecSetIntFn>("SetVolume")) fn(volume);
}

void TPlugIn::About(void* window) {
    if (auto fn = entry<DecWindowFn>("About")) fn(window);
}

void TPlugIn::Config(void* window) {
    if (auto fn = entry<DecWindowFn>("Config")) fn(window);
}

void TPlugIn::Info(const QString& file, int value) {
    if (auto fn = entry<DecInfoFn>("Info")) fn(nameBytes(file).constData(), value);
}

bool TPlugIn::SetOutputSink(const QString& description) {
    auto fn = entry<DecSetOutputSinkFn>("SetOutputSink");
    // The return value tells the caller whether the library has this optional entry point.
    if (fn) fn(description.toUtf8().constData());
    return fn != nullptr;
}

bool TPlugIn::SetEqualizer(const int* gainsDb10) {
    auto fn = entry<DecSetEqualizerFn>("SetEqualizer");
    if (fn) fn(gainsDb10);
    return fn != nullptr;
}

} // namespace velmora::player
