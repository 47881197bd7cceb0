// The bitmap converter's BMP file reader: the forms it reads give a GIF; compressed pixels, depths and
// headers it does not read answer their own statuses; every offset and length a file states is held
// against the bytes given, so that a cut or damaged file is refused and never read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmapconv.h"
#include "platform/bytes.h"
#include "platform/status.h"
#include "support/bmp_fixture.h"

namespace {

using testsupport::BmpForm;
using testsupport::BmpPicture;
using testsupport::WriteBmp;

struct Outcome {
  plat::Status Fed = 0;
  plat::Status Ran = 0;
  std::string Gif;
};

plat::Status KeepGif(void* user, const uint8_t* gif, uint32_t length, void*) {
  static_cast<std::string*>(user)->assign(reinterpret_cast<const char*>(gif), length);
  return plat::kOK;
}

// Feeds the bytes as a file, runs the converter when the feed took them, and frees the context.
Outcome Convert(const std::vector<uint8_t>& file, size_t length) {
  Outcome o;
  plat::BitmapConverter context = 0;
  o.Fed = plat::BitmapConverterFeedFile(&context, file.data(), static_cast<uint32_t>(length));
  if (o.Fed == plat::kOK) o.Ran = plat::BitmapConverterRun(context, 0, 0, KeepGif, &o.Gif);
  if (context != 0) {
    EXPECT_EQ(plat::kOK, plat::BitmapConverterFree(&context));
  }
  return o;
}
Outcome Convert(const std::vector<uint8_t>& file) { return Convert(file, file.size()); }

// A picture of 13 x 5 pixels (rows padded at every depth) in as many colours as the depth holds, up to 4.
BmpPicture Small(uint16_t bits = 24) { return BmpPicture::Sample(13, 5, bits == 1 ? 2 : 4); }

TEST(BmpFileTest, EveryFormGivesAGifOfThePicturesSize) {
  const BmpForm forms[] = {
      {.Bits = 1}, {.Bits = 4}, {.Bits = 8}, {.Bits = 24}, {.Bits = 32},
      {.Bits = 4, .TopDown = true}, {.Bits = 24, .TopDown = true}, {.Bits = 8, .CoreHeader = true},
      {.Bits = 32, .BitFields = true},
  };
  for (const BmpForm& form : forms) {
    SCOPED_TRACE(::testing::Message() << form.Bits << " bits, top-down " << form.TopDown << ", core "
                                      << form.CoreHeader << ", masks " << form.BitFields);
    const Outcome o = Convert(WriteBmp(Small(form.Bits), form));
    ASSERT_EQ(plat::kOK, o.Fed);
    ASSERT_EQ(plat::kOK, o.Ran);
    ASSERT_GE(o.Gif.size(), 10u);
    EXPECT_EQ("GIF8", o.Gif.substr(0, 4));
    EXPECT_EQ(13, plat::GetU16(reinterpret_cast<const uint8_t*>(o.Gif.data()) + 6));
    EXPECT_EQ(5, plat::GetU16(reinterpret_cast<const uint8_t*>(o.Gif.data()) + 8));
  }
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

// A file that states what it does not hold, or a form the reader does not take, never becomes a picture.
TEST(BmpFileTest, DamagedAndUnreadFilesAnswerTheirStatus) {
  using Damage = void (*)(std::vector<uint8_t>&);
  struct Case {
    const char* Name;
    BmpForm Form;
    Damage Change;
    plat::Status Expected;
  };
  const Case cases[] = {
      {"not BM", {}, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, plat::kErrBitmapDamaged},
      {"RLE8", {.Bits = 8, .Compression = 1}, nullptr, plat::kErrBitmapCompressed},
      {"RLE4", {.Bits = 4, .Compression = 2}, nullptr, plat::kErrBitmapCompressed},
      {"PNG inside", {.Compression = 5}, nullptr, plat::kErrBitmapCompressed},
      {"16 bits", {.Bits = 16}, nullptr, plat::kErrNotSupported},
      {"2 bits", {.Bits = 2}, nullptr, plat::kErrBitmapDamaged},
      {"bit fields at 24 bits", {.Bits = 24, .Compression = 3}, nullptr, plat::kErrBitmapDamaged},
      {"header of 20 bytes", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 14, 20); }, plat::kErrNotSupported},
      {"header past the file", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 14, 0x7FFFFFF0); },
       plat::kErrBitmapDamaged},
      {"two planes", {}, [](std::vector<uint8_t>& b) { plat::PutU16(b.data() + 26, 2); }, plat::kErrBitmapDamaged},
      {"width 0", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 18, 0); }, plat::kErrBitmapDamaged},
      {"negative width", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 18, 0xFFFFFFF3u); },
       plat::kErrBitmapDamaged},
      {"height 0", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 22, 0); }, plat::kErrBitmapDamaged},
      {"lowest height", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 22, 0x80000000u); },
       plat::kErrBitmapDamaged},
      {"wider than a word", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 18, 70000); },
       plat::kErrBitmapDamaged},
      {"more pixels than stated", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 22, 6); },
       plat::kErrBitmapDamaged},
      {"pixels past the end", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 10, 0xFFFFFFF0u); },
       plat::kErrBitmapDamaged},
      {"pixels inside the header", {}, [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 10, 20); },
       plat::kErrBitmapDamaged},
      {"palette larger than the depth", {.Bits = 1},
       [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 46, 3); }, plat::kErrBitmapDamaged},
      {"palette past the end", {.Bits = 8},
       [](std::vector<uint8_t>& b) { plat::PutU32(b.data() + 46, 256); }, plat::kErrBitmapDamaged},
      {"index past the palette", {.Bits = 8},
       [](std::vector<uint8_t>& b) { b[b.size() - 4] = 200; }, plat::kErrBitmapDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = WriteBmp(Small(c.Form.Bits), c.Form);
    if (c.Change != nullptr) c.Change(file);
    const Outcome o = Convert(file);
    EXPECT_EQ(c.Expected, o.Fed);
    EXPECT_TRUE(o.Gif.empty());
  }
  char text[plat::kStatusTextMax];
  plat::StatusText(plat::kErrBitmapCompressed, text, sizeof text);
  EXPECT_STREQ("BMP file is compressed: only uncompressed BMP files can be converted", text);
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

// Every prefix of a file is refused (the whole file converts): the reader checks each length it reads
// against the bytes it was given, so a sanitizer run sees no read past them.
TEST(BmpFileTest, EveryCutOfAFileIsRefused) {
  for (const BmpForm& form : {BmpForm{.Bits = 4}, BmpForm{.Bits = 24, .TopDown = true}, BmpForm{.Bits = 32, .BitFields = true},
                              BmpForm{.Bits = 8, .CoreHeader = true}}) {
    const std::vector<uint8_t> file = WriteBmp(Small(form.Bits), form);
    for (size_t n = 0; n < file.size(); ++n) {
      // An exact-size copy, so that the sanitizer sees a read past the prefix.
      const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(n));
      const Outcome o = Convert(cut.empty() ? std::vector<uint8_t>(1, 0) : cut, n);
      ASSERT_EQ(plat::kErrBitmapDamaged, o.Fed) << form.Bits << " bits, cut at " << n;
    }
    EXPECT_EQ(plat::kOK, Convert(file).Fed);
  }
}

// A context holds one file or one bitmap's records, never both.
TEST(BmpFileTest, AContextTakesOneFileOrRecords) {
  const std::vector<uint8_t> file = WriteBmp(Small(), {});
  plat::BitmapConverter context = 0;
  ASSERT_EQ(plat::kOK, plat::BitmapConverterFeedFile(&context, file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(plat::kErrBadArgument, plat::BitmapConverterFeedFile(&context, file.data(), static_cast<uint32_t>(file.size())));
  uint8_t colours[9] = {0x97, 0, 9, 0, 0, 0, 1, 2, 3};
  EXPECT_EQ(plat::kErrBadArgument, plat::BitmapConverterFeed(&context, 0x97, colours, sizeof colours));
  EXPECT_EQ(plat::kOK, plat::BitmapConverterFree(&context));
  ASSERT_EQ(plat::kOK, plat::BitmapConverterFeed(&context, 0x97, colours, sizeof colours));
  EXPECT_EQ(plat::kErrBadArgument, plat::BitmapConverterFeedFile(&context, file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(plat::kOK, plat::BitmapConverterFree(&context));
  EXPECT_EQ(plat::kErrBadArgument, plat::BitmapConverterFeedFile(&context, nullptr, 0));
  plat::BitmapConverter stale = 999999;
  EXPECT_EQ(plat::kErrBadHandle, plat::BitmapConverterFeedFile(&stale, file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(0u, plat::BitmapConverterCount());
}

}  // namespace
