// Element property texts from damaged records, and records changed by hostile property strings: the
// writers keep to the record's bytes and to their output's room and write whole pairs only; the
// readers write only inside the record's buffer and keep its length within it.
#include "store/elemprops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz.h"
#include "store/fonttable.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "store/color.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

using robust::Bytes;
using robust::ExactText;
using robust::Rng;

// A record of the kind with its header in the form the signature gives, `size` bytes of random
// contents, and text lengths inside it that are mostly small.
Bytes Record(Rng& rng, uint16_t signature, size_t size) {
  // The random bytes go in first and the header is then laid over them, so a record too short for
  // a full header keeps random bytes there.
  Bytes r = robust::RandomBytes(rng, size);
  if (size < 2) return r;
  // A signature with 0xFF in its high byte takes the word form: two signature bytes, then a 16-bit
  // length at offset 2, written only when four bytes exist.
  if ((signature & 0xFF00) == 0xFF00) {
    plat::PutU16(r.data(), signature);
    if (size >= 4) plat::PutU16(r.data() + 2, static_cast<uint16_t>(size));
  } else {
    r[0] = static_cast<uint8_t>(signature);
    // In the byte form the length is capped at 0xFE, because 0xFF in the second byte would mark
    // the word form. A 300-byte record therefore says 254.
    r[1] = static_cast<uint8_t>(size > 0xFE ? 0xFE : size);
  }
  // Lengths and counts are 16-bit words at even offsets past the header: most of them made small.
  for (size_t at = 4; at + 2 <= size; at += 2)
    if (rng.OneIn(2)) plat::PutU16(r.data() + at, static_cast<uint16_t>(rng.Below(24)));
  return r;
}

using Writer = RTStatus (*)(const uint8_t*, size_t, char*, size_t, uint16_t, WrittenKeys_Info*);

// One row of the writer table. Size is the record size a round starts from, before up to 39 extra
// bytes are added, and All is the index value that asks this writer for its whole set of
// properties.
struct WriterCase {
  const char* Name;
  Writer Write;
  uint16_t Signature;
  size_t Size;
  uint16_t All;
};

// Fits a writer with extra parameters to the common Writer signature by fixing its name prefix,
// number and property set. The cell variant below differs in all three.
RTStatus HTMLAttributes(const uint8_t* r, size_t n, char* out, size_t cap, uint16_t index, WrittenKeys_Info* w) {
  return WriteHTMLAttributeProperties(r, n, out, cap, index, w, "Table", 19, kTablePropertyAll);
}
RTStatus CellHTMLAttributes(const uint8_t* r, size_t n, char* out, size_t cap, uint16_t index, WrittenKeys_Info* w) {
  return WriteHTMLAttributeProperties(r, n, out, cap, index, w, "", 2, kGraphicPropertyAll);
}
// A Writer is a plain function pointer with no parameter for an item, so TableTabs takes it from
// here. The fixture sets it before each test and clears it afterwards.
TavloRTItem* gItem = nullptr;
RTStatus TableTabs(const uint8_t* r, size_t n, char* out, size_t cap, uint16_t index, WrittenKeys_Info* w) {
  return WriteTableTabProperties(r, n, gItem, out, cap, index, w);
}

// Some writers stand here twice under different signatures, and the caption signature goes to two
// writers, so each pairing gets its own name for the failure trace.
const WriterCase kWriters[] = {
    {"layer", WriteLayerProperties, kSigPositioning, kLayerPositionSize, kLayerPropertyAll},
    {"layer box", WriteLayerBoxProperties, kSigBoxSize, kLayerBoxSize, kLayerPropertyAll},
    {"image map", WriteImageMapProperties, kSigMapElement, kImageMapFixedSize, kImageMapPropertyAll},
    {"map area", WriteMapAreaProperties, kSigAreaElement, kMapAreaSize, kMapAreaPropertyAll},
    {"pre-table", WriteTableProperties, kSigPreTableBegin, kPreTableFixedSize, kTablePropertyAll},
    {"table tabs", TableTabs, kSigTableTabs, kTableTabsFontSize, kTablePropertyAll},
    {"table begin", WriteTableStyleProperties, kSigTableBegin, kTableBeginSize, kTablePropertyAll},
    {"layout table", WriteTableStyleProperties, kSigLayoutTableBegin, kTableBeginSize, kTablePropertyAll},
    {"row timer", WriteRowCycleProperty, kSigTimerInfo, kRowTimerFixedSize + 4, kTablePropertyAll},
    {"alt text", WriteAltTextProperty, kSigAltText, kAltTextFixedSize, kGraphicPropertyAll},
    {"caption", WriteCaptionProperty, kSigCaption, kCaptionFixedSize, kGraphicPropertyAll},
    {"caption at 8", WriteCaptionPropertyAt8, kSigCaption, kCaptionFixedSize, kGraphicPropertyAll},
    {"html attributes", HTMLAttributes, kSigHTMLAttributes, kHTMLAttributesFixedSize, kTablePropertyAll},
    {"cell html attributes", CellHTMLAttributes, kSigCellHTMLAttributes, kHTMLAttributesFixedSize, kGraphicPropertyAll},
};

class RobustElementProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preference flag is global and the writer test changes it every round, so its value is
    // kept here and put back in TearDown.
    saved = ClientPreferenceFlag;
    WriteBuiltInFaces(item.State);
    gItem = &item;
  }
  void TearDown() override {
    ClientPreferenceFlag = saved;
    gItem = nullptr;
  }
  // The item is built with a pointer to the session, so the session must be declared first:
  // members are constructed in this order and destroyed in reverse, which keeps it alive for the
  // item's whole life.
  LSXLsiSession session;
  TavloRTItem item{&session};
  uint32_t saved = 0;
};

// Runs the writer into room of `cap` bytes that holds `prefix` first; returns what stands there after.
std::string RunWriter(Writer write, const uint8_t* record, size_t size, const std::string& prefix, size_t cap,
                      uint16_t index, bool keys, RTStatus* status) {
  // A room of 0 still gets a one-byte block to point at, while the writer is told 0.
  std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
  // Filling with 'x' makes a missing terminator visible, as no stray zero byte can stand in for
  // it.
  std::memset(out.get(), 'x', cap == 0 ? 1 : cap);
  // The prefix goes in only when it fits together with its NUL. It stands for text already in the
  // buffer, which the writer must append to and not overwrite.
  if (cap > prefix.size()) std::memcpy(out.get(), prefix.c_str(), prefix.size() + 1);
  // The record of written keys is fresh for each call, so the run with little room is not affected
  // by the keys of the run with ample room.
  WrittenKeys_Info written;
  *status = write(record, size, out.get(), cap, index, keys ? &written : nullptr);
  const size_t n = robust::BoundedLength(out.get(), cap);
  // BoundedLength returns cap when it finds no NUL, so a room of 10 without one gives 10 and
  // fails. For a room of 0 it returns 0, which passes against the limit of 1.
  EXPECT_LT(n, cap == 0 ? 1 : cap) << "no NUL within the room";
  return std::string(out.get(), n);
}

TEST_F(RobustElementProperties, WritersKeepToTheRecordAndTheRoom) {
  Rng rng(robust::Seed(0xE1E90001));
  for (int round = 0; round < robust::Rounds(8000); ++round) {
    const WriterCase& w = rng.Pick(kWriters);
    ClientPreferenceFlag = rng.Below(2);
    // Half the rounds use exactly the listed size and the rest add 0 to 39 bytes, so variable
    // parts get something to read.
    size_t size = w.Size + (rng.OneIn(2) ? rng.Below(40) : 0);
    Bytes record = Record(rng, w.Signature, size);
    if (rng.OneIn(3)) robust::MutateRecords(rng, record);
    // Mutation can cut or lengthen the record, so the size is taken again before the block is
    // allocated and the writer called.
    size = record.size();
    SCOPED_TRACE(testing::Message() << "round " << round << " " << w.Name << " size " << size);
    // The copy sits in a heap block of exactly the record's size, so that a memory checker can
    // catch a read past its end; the vector's spare capacity could hide one.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
    std::copy_n(record.data(), size, exact.get());
    // A third of the rounds ask for all properties, the others for a single index below the number
    // of key slots.
    const uint16_t index = rng.OneIn(3) ? w.All : static_cast<uint16_t>(rng.Below(kWrittenKeySlots));
    const bool keys = rng.OneIn(2);
    const std::string prefix = rng.OneIn(2) ? "" : "Before=1 ";

    RTStatus whole = 0;
    // The first run has ample room and gives the reference text for the second. Running out of
    // memory is not accepted here, so 8192 bytes must be enough for any record made above.
    const std::string full = RunWriter(w.Write, exact.get(), size, prefix, 8192, index, keys, &whole);
    ASSERT_TRUE(whole == kRTOk || whole == kRTBadArgument) << whole;
    ASSERT_EQ(prefix, full.substr(0, prefix.size()));
    if (whole == kRTBadArgument) continue;

    // The room always holds the prefix and its NUL and reaches one byte past an exact fit. With a
    // 9-byte prefix and a full text of 29, cap runs from 10 to 31, and 30 is the exact fit.
    const size_t cap = prefix.size() + 1 + rng.Below(static_cast<uint32_t>(full.size() - prefix.size() + 2));
    RTStatus st = 0;
    const std::string cut = RunWriter(w.Write, exact.get(), size, prefix, cap, index, keys, &st);
    // Success with less room must mean the identical text; a shortened text may not be reported as
    // success.
    if (st == kRTOk) {
      ASSERT_EQ(full, cut);
    } else {
      // Whole pairs only: what fitted is where the large room's text has a pair boundary.
      ASSERT_EQ(kRTNoMemory, st);
      ASSERT_LT(cut.size(), full.size());
      ASSERT_EQ(full.substr(0, cut.size()), cut);
      // Each pair ends in a space, so a cut text either ends in one or has nothing after the
      // prefix. The size is tested first, which keeps back() off an empty string when there is no
      // prefix.
      ASSERT_TRUE(cut.size() == prefix.size() || cut.back() == ' ') << "[" << cut << "]";
    }
  }
}

TEST_F(RobustElementProperties, RuleWritersReadTheirColourRecordWithinIt) {
  Rng rng(robust::Seed(0xE1E90002));
  for (int round = 0; round < robust::Rounds(3000); ++round) {
    SCOPED_TRACE(round);
    Bytes rule = Record(rng, kSigHRule, kHRuleSize + rng.Below(4));
    if (rng.OneIn(3)) robust::MutateRecords(rng, rule);
    // The sizes run from a bare two-byte header up to 14 bytes, so the colour record is often too
    // short for what the rule writer looks for.
    Bytes colour = Record(rng, kSigColor, rng.Pick({size_t{2}, size_t{8}, size_t{12}, size_t{13}, size_t{14}}));
    if (rng.OneIn(3)) robust::MutateRecords(rng, colour);
    CDRecordNode ruleNode, colourNode;
    std::unique_ptr<uint8_t[]> ruleData(new uint8_t[rule.size() + 1]);
    std::unique_ptr<uint8_t[]> colourData(new uint8_t[colour.size() + 1]);
    std::copy_n(rule.data(), rule.size(), ruleData.get());
    std::copy_n(colour.data(), colour.size(), colourData.get());
    // The node's signature comes from the bytes after mutation, so it may no longer be that of a
    // rule. A record under four bytes has lost its word-form header and gets 0.
    ruleNode.Signature = rule.size() >= 4 ? plat::GetU16(rule.data()) : 0;
    ruleNode.Length = static_cast<uint32_t>(rule.size());
    ruleNode.Data = ruleData.get();
    // The colour record uses the byte form, so its first byte alone is the signature.
    colourNode.Signature = colour.size() >= 1 ? colour[0] : 0;
    colourNode.Length = static_cast<uint32_t>(colour.size());
    colourNode.Data = colourData.get();
    // Only one round in four links the colour record to the rule; in the others the writer must
    // cope without a neighbour.
    if (rng.OneIn(4)) ruleNode.InsertAfter(&colourNode);
    const size_t cap = rng.Below(80);
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    // The writer gets an empty string to start from. With no room there is nothing to terminate,
    // and the check after the call is skipped as well.
    if (cap > 0) out[0] = '\0';
    WrittenKeys_Info written;
    const RTStatus st = WriteHRuleProperties(&ruleNode, out.get(), cap,
                                             rng.OneIn(2) ? kHRPropertyAll : static_cast<uint16_t>(rng.Below(13)),
                                             rng.OneIn(2) ? &written : nullptr);
    ASSERT_TRUE(st == kRTOk || st == kRTNoMemory || st == kRTBadArgument) << st;
    if (cap > 0) {
      ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    }
    // Both nodes live on the stack, so the links between them are cut before they go out of scope.
    ruleNode.Next = colourNode.Prev = nullptr;
  }
}

// Tokens ending in '=' are left open for HostileProps to complete with a quoted value; the rest
// are complete pairs, among them values out of range such as 1e30 or -7.
std::vector<std::string> ReaderTokens() {
  return {"FitToWindow=Yes", "No3DShadow=No", "Color=Red", "Color=none", "GradientColor=#00ff00",
          "TableWidth=FIT_TO_WINDOW", "RowDisplay=TABBED", "RowDisplay=ANIMATED", "Transition=ONCE",
          "TabSide=Bottom", "BorderEffects=DROP_SHADOW", "CellBorderColor=Blue", "TableColorStyle=SOLID",
          "TableColor=RGB(1,2,3)", "TableBodyColor=COLOR9", "MinRowHeight=0.5", "MinRowHeight=1e30",
          "TableName=", "TabIndent=1", "TabsEqual=Yes", "TabFont='12pt Arial BOLD'", "TabFont=RED",
          "BorderStyle=DOTTED", "BorderThickness=thick", "BorderThicknessTop=99999", "OuterLeft=-7",
          "BorderShadow=4", "BorderColor=Yellow", "PaddingLeft=3", "CellBorderStyle=Ridge", "HTMLID=",
          "TableHTMLClass=", "HTMLStyle=", "HTMLTitle=", "HTMLOther=", "HTMLName=", "Name=", "TableName="};
}

// A property string with some values long enough to overflow any record.
std::string HostileProps(Rng& rng, const std::vector<std::string>& tokens) {
  std::string props;
  for (uint32_t n = rng.Range(1, 6); n > 0; --n) {
    std::string token = rng.Pick(tokens);
    if (token.back() == '=') {
      // One value in three is 100 to 70000 characters long, so some exceed 65535, the most a
      // 16-bit length can state. The others have 0 to 39.
      const uint32_t length = rng.OneIn(3) ? rng.Range(100, 70000) : rng.Below(40);
      std::string value(length, 'v');
      // Three bytes replace three, so the value keeps its length. Steps of 1 or 2 can overwrite
      // part of an earlier multi-byte character and leave a broken one behind.
      for (size_t i = 0; i + 3 < value.size(); i += rng.Range(1, 9))
        if (rng.OneIn(4)) value.replace(i, 3, "\x10\x27\x3B");
      token += "'" + value + "'";
    }
    props += token + " ";
  }
  return props;
}

TEST_F(RobustElementProperties, ReadersWriteOnlyInsideTheRecordBuffer) {
  Rng rng(robust::Seed(0xE1E90003));
  const std::vector<std::string> tokens = ReaderTokens();
  struct ReaderCase {
    uint16_t Signature;
    size_t Size;
  };
  // Table tabs appear with two sizes under one signature, so the reader is tried on the record
  // both with and without its font part.
  const ReaderCase kinds[] = {{kSigHRule, kHRuleSize},          {kSigTableBegin, kTableBeginSize},
                              {kSigLayoutTableBegin, kTableBeginSize}, {kSigTableTabs, kTableTabsFontSize},
                              {kSigTableTabs, kTableTabsFixedSize}, {kSigPreTableBegin, kPreTableFixedSize},
                              {kSigBorderInfo, kBorderRecordSize},     {kSigHTMLAttributes, kHTMLAttributesFixedSize}};
  for (int round = 0; round < robust::Rounds(1500); ++round) {
    const ReaderCase& k = rng.Pick(kinds);
    const std::string props = HostileProps(rng, tokens);
    // Room: too small, exactly the fixed part, or a little or a lot more.
    const size_t cap = rng.Pick({k.Size - 1, k.Size, k.Size + rng.Below(40), k.Size + 200, size_t{70000}});
    Bytes record = Record(rng, k.Signature, std::min(cap, k.Size));
    if (rng.OneIn(4)) robust::MutateRecords(rng, record);
    // Mutation may have changed the size, so the record is cut or padded with zeros to fit the
    // room again. Its length field is left alone and can disagree with the real size.
    record.resize(std::min(cap, k.Size));
    SCOPED_TRACE(testing::Message() << "round " << round << std::hex << " signature 0x" << k.Signature << std::dec
                                    << " room " << cap);
    // The block has exactly cap bytes, so a write past the stated room leaves the allocation and
    // can be caught by a memory checker.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[cap]);
    std::memset(buffer.get(), 0, cap);
    std::copy_n(record.data(), record.size(), buffer.get());
    ExactText text(props);
    const int initialise = rng.Below(2);
    RTStatus st = 0;
    // The reader is chosen by the intended kind and not by the signature in the buffer, which
    // mutation may have changed; a reader can thus meet a record of another kind.
    switch (k.Signature) {
      case kSigHRule:
        st = ReadHRuleProperties(&session, buffer.get(), cap, text.get());
        break;
      case kSigBorderInfo:
        // Border records can be read through their own reader or through the general table reader,
        // so both ways in are tried.
        st = rng.OneIn(2) ? ReadBorderProperties(&session, k.Signature, buffer.get(), cap, text.get(), initialise)
                          : ReadTableProperties(&session, nullptr, k.Signature, buffer.get(), cap, text.get(), initialise);
        break;
      case kSigHTMLAttributes:
        // This reader reports its status through the last argument, unlike the others, which
        // return it.
        ReadHTMLAttributeProperties(&session, buffer.get(), cap, rng.OneIn(2) ? "Table" : nullptr, text.get(), &st);
        break;
      default:
        st = ReadTableProperties(&session, nullptr, k.Signature, buffer.get(), cap, text.get(), initialise);
        break;
    }
    ASSERT_TRUE(st == kRTOk || st == kRTNoMemory || st == kRTBadArgument) << st;
    // Only a refused record is let off the length checks. After kRTNoMemory the record must still
    // state a length that is consistent and within the buffer.
    if (st == kRTBadArgument) continue;
    // Records that grow by a text say a length that their buffer holds.
    const bool named = props.find("TableName=") != std::string::npos;
    // A pre-table record is checked only when the properties name the table. The HTML attribute
    // record is checked every time.
    if ((k.Signature == kSigPreTableBegin && named) || k.Signature == kSigHTMLAttributes) {
      const uint16_t length = plat::GetU16(buffer.get() + 2);
      ASSERT_LE(length, cap);
      ASSERT_GE(length, k.Size);
      if (k.Signature == kSigHTMLAttributes) {
        size_t sum = kHTMLAttributesFixedSize;
        // The part lengths are consecutive 16-bit words from offset 4, and with the fixed part
        // they must add up to the record length exactly, leaving no byte unaccounted for.
        for (size_t i = 0; i < kHTMLAttributeParts; ++i) sum += plat::GetU16(buffer.get() + 4 + 2 * i);
        ASSERT_EQ(length, sum);
      } else {
        // The word at offset 38 must account for everything after the fixed part, and the total
        // must be even.
        ASSERT_EQ(length, kPreTableFixedSize + plat::GetU16(buffer.get() + 38));
        ASSERT_EQ(0u, length & 1u);
      }
    }
  }
}

}  // namespace
