/*
 * Checks that a TMediaInfo starts with empty texts, zero numbers, no tag type and every tag block
 * invalid, and that a copy is an independent value.
 */
#include "shared/media_types.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Records, NewRecordIsEmpty) {
    const TMediaInfo m;
    EXPECT_TRUE(m.Title.empty());
    EXPECT_EQ(m.BitRate, 0.0);
    EXPECT_EQ(m.TagType, kTagNone);
    EXPECT_FALSE(m.Valid);
    EXPECT_FALSE(m.APETag.Valid || m.WMATag.Valid || m.ID3v1.Valid || m.ID3v2.Valid ||
                 m.CustomTag.Valid);
    EXPECT_EQ(m, TMediaInfo{});
}

TEST(Records, CopyIsDeep) {
    auto source = std::make_unique<TMediaInfo>();
    source->Title = "七里香";
    source->ID3v2.Title = "七里香";
    source->WMATag.Valid = true;
    source->BitRate = 128.5;
    // Changing and then destroying the source afterwards shows the copy owns its own strings.
    const TMediaInfo copy = *source;
    source->ID3v2.Title.assign("changed");
    source.reset();
    EXPECT_EQ(copy.Title, "七里香");
    EXPECT_EQ(copy.ID3v2.Title, "七里香");
    EXPECT_TRUE(copy.WMATag.Valid);
    EXPECT_EQ(copy.BitRate, 128.5);
}
