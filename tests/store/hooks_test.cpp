// The hooks through which the store reaches higher layers: every layer that provides a service has
// installed it by the time a program runs (the programs link the whole library), and a call through
// an empty hook answers kRTNotAvailable instead of pretending success.
#include <gtest/gtest.h>

#include "store/hooks.h"

namespace {

TEST(LayerHooks, TheProvidingLayersHaveInstalledTheirServices) {
  EXPECT_NE(nullptr, LayerHooks.CollectMatchingNotes);
  EXPECT_NE(nullptr, LayerHooks.RefreshDesignCollection);
  EXPECT_NE(nullptr, LayerHooks.RenderHTMLToMime);
  EXPECT_NE(nullptr, LayerHooks.FindHighestPABID);
  EXPECT_NE(nullptr, LayerHooks.ReplaceHTMLScripting);
}

TEST(LayerHooks, AnEmptyHookAnswersNotAvailable) {
  const LayerHooks_Info installed = LayerHooks;
  LayerHooks = {};
  uint32_t table = 0;
  uint32_t length = 0;
  EXPECT_EQ(kRTNotAvailable, CallCollectMatchingNotes(nullptr, 0, "SELECT @All", "", &table, 0));
  EXPECT_EQ(kRTNotAvailable, CallRefreshDesignCollection(0));
  EXPECT_EQ(kRTNotAvailable, CallFindHighestPABID(nullptr));
  int written = 1;
  const char* font = "x";
  EXPECT_EQ(kRTNotAvailable, CallImportLinkText(nullptr, &written, &font));
  EXPECT_EQ(0, written);
  EXPECT_EQ(nullptr, font);
  EXPECT_EQ(kRTNotAvailable, CallRenderHTMLToMime(nullptr, 0, 0, "HTML", "", 0, nullptr, &length, 0, nullptr, 0,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kRTNotAvailable, CallReplaceHTMLScripting(nullptr, "area", "onclick", "Javascript", "x()", ""));
  LayerHooks = installed;
}

}  // namespace
