// The two plug-in modules as the host sees them: loadable, with their menu entries.
#include "plugins/frame/plugin_api.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// Each module is loaded from the build's plugin folder and must export GetMenuItemInfo,
// GetDblClickItemInfo, Execute and Init.
TEST(ToolPluginModules, OfferTheirMenuEntries) {
    struct Expect {
        const char* file;
        const char* caption;
    };
    for (const Expect& e : {Expect{"corvenna.so", "音乐文件整理工具(&N)..."},
                            Expect{"transcode.so", "标签内码转换(&C)..."}}) {
        const std::string path = std::string(VELMORA_BINARY_DIR) + "/plugin/" + e.file;
        // RTLD_NOW resolves every symbol at load time, so an unresolved one makes dlopen fail
        // here. RTLD_LOCAL keeps the same-named exports of the two modules apart.
        void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(lib) << ::dlerror();
        auto menu = reinterpret_cast<velmora::plugin::InfoFn>(::dlsym(lib, "GetMenuItemInfo"));
        auto dbl = reinterpret_cast<velmora::plugin::InfoFn>(::dlsym(lib, "GetDblClickItemInfo"));
        ASSERT_TRUE(menu && dbl && ::dlsym(lib, "Execute") && ::dlsym(lib, "Init"));
        // Both modules appear in the menu with Tag "-101" and with double-click disabled; they
        // differ only in their captions.
        EXPECT_EQ(velmora::plugin::infoValue(*menu(), "ShowInMenu"), "True");
        EXPECT_EQ(velmora::plugin::infoValue(*menu(), "Caption"), e.caption);
        EXPECT_EQ(velmora::plugin::infoValue(*menu(), "Tag"), "-101");
        EXPECT_EQ(velmora::plugin::infoValue(*dbl(), "Enabled"), "False");
    }
}

} // namespace
