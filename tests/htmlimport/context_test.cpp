// The import context: one zero-filled block whose fixed texts hold the limits the options are cut to.
#include <gtest/gtest.h>

#include <memory>

#include "htmlimport/htmlimport.h"

namespace {

TEST(ImportContext, FixedTextsHoldTheirLimitsAndANul) {
  auto import = std::make_unique<HTMLImport_Info>();
  EXPECT_EQ(sizeof(import->BasePathname), 512u);
  EXPECT_EQ(sizeof(import->ImageView), 32u);
  EXPECT_EQ(sizeof(import->FontColorText), 64u);
  EXPECT_EQ(sizeof(import->FaceNames[0]), 33u);
  EXPECT_EQ(sizeof(ImportTableGrids_Info::SpanGrid) / sizeof(SpanGrid_Info), 10u);
  EXPECT_EQ(sizeof(import->ListDefinitions) / sizeof(import->ListDefinitions[0]), 50u);
}

}  // namespace
