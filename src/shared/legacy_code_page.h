// The process's legacy code page: the one code page of tag byte texts that the program and every
// plug-in it loads use (set once at start-up from the options or the command line).
#pragma once

namespace velmora {

int legacyCodePage();
// Ignores a code page that ICU cannot convert (the current one stays).
void setLegacyCodePage(int codePage);

} // namespace velmora
