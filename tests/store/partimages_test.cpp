// The pictures an HTML part and its MIME message share: the built-in icon table (each a readable GIF
// of the size its row gives), the picture identifier that "cid:" and Content-ID both use, and the
// cleaning of image resource names.
#include "store/partimages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

TEST(BuiltInIconTest, EightGifsOfTheirRowsSizes) {
  struct Row {
    uint16_t Icon;
    const char* FileName;
    const char* ContentId;
    uint16_t Width, Height;
  } rows[] = {
      {kIconCollapse, "collapse.gif", "<_a_collapse>", 16, 16},
      {kIconTableTab, "tabletab.gif", "<_a_tabletab>", 10, 9},
      {kIconChecked, "checked.gif", "<_a_checked>", 7, 7},
      {kIconUnchecked, "unchecked.gif", "<_a_unchecked>", 7, 7},
      {kIconDocLink, "doclink.gif", "<_a_doclink>", 12, 14},
      {kIconViewLink, "viewlink.gif", "<_a_viewlink>", 12, 14},
      {kIconDbLink, "dblink.gif", "<_a_dblink>", 12, 14},
      {kIconAnchorLink, "anchorlink.gif", "<_an_anchorlink>", 12, 14},
  };
  ASSERT_EQ(static_cast<size_t>(kBuiltInIconCount), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.FileName);
    const BuiltInIcon_Info* icon = GetBuiltInIcon(row.Icon);
    ASSERT_NE(nullptr, icon);
    EXPECT_STREQ(row.FileName, icon->FileName);
    EXPECT_STREQ(row.ContentId, icon->ContentId);
    EXPECT_EQ(row.Width, icon->Width);
    EXPECT_EQ(row.Height, icon->Height);
    // Lines of 76 characters, the last shorter or as long.
    for (size_t i = 0; i < icon->LineCount; ++i) {
      const size_t n = std::string(icon->Base64Lines[i]).size();
      if (i + 1 < icon->LineCount) EXPECT_EQ(76u, n);
      else EXPECT_LE(n, 76u);
    }
    const std::vector<uint8_t> gif = BuiltInIconBytes(row.Icon);
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ("GIF89a", std::string(gif.begin(), gif.begin() + 6));
    EXPECT_EQ(row.Width, plat::GetU16(gif.data() + 6));
    EXPECT_EQ(row.Height, plat::GetU16(gif.data() + 8));
    EXPECT_EQ(';', gif.back());
    const std::string text = BuiltInIconBase64(row.Icon, "\n");
    EXPECT_EQ(icon->LineCount, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    EXPECT_EQ('\n', text.back());
  }
  EXPECT_EQ(nullptr, GetBuiltInIcon(kBuiltInIconCount));
  EXPECT_EQ("", BuiltInIconBase64(kBuiltInIconCount, "\r\n"));
  EXPECT_TRUE(BuiltInIconBytes(kBuiltInIconCount).empty());
}

TEST(PictureContentIdTest, KindInstanceOffsetAndKeyInUpperCase) {
  char id[64];
  EXPECT_EQ(31u, FormatPictureContentId(id, sizeof id, false, 1, 0x2A0, "0123456789abcdef"));
  EXPECT_STREQ("_1_0000010002A00123456789ABCDEF", id);
  EXPECT_EQ(31u, FormatPictureContentId(id, sizeof id, true, 12, 0xABCDEF, "0123456789ABCDEF"));
  EXPECT_STREQ("_2_000012ABCDEF0123456789ABCDEF", id);
  // Wider numbers are written whole, never cut.
  EXPECT_STREQ("_1_065535FFFFFFFF0123456789ABCDEF",
               (FormatPictureContentId(id, sizeof id, false, 65535, 0xFFFFFFFF, "0123456789ABCDEF"), id));
  // No room, no key: an empty text.
  EXPECT_EQ(0u, FormatPictureContentId(id, 31, false, 1, 0x2A0, "0123456789ABCDEF"));
  EXPECT_STREQ("", id);
  EXPECT_EQ(0u, FormatPictureContentId(id, sizeof id, false, 1, 0x2A0, nullptr));
}

TEST(ImageResourceNameTest, SlashesBecomeUnderscoresAndTheAliasGoes) {
  EXPECT_EQ("images_logo.gif", CleanImageResourceName("images\\logo.gif|Logo"));
  EXPECT_EQ("a_b_c.jpg", CleanImageResourceName("a/b\\c.jpg"));
  EXPECT_EQ("", CleanImageResourceName("|alias"));
  EXPECT_EQ("ab.gif", CleanImageResourceName(std::string("a\r\nb\0.gif", 9)));
}

}  // namespace
