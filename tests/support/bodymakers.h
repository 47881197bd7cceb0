// The bodies the chunk tests load into a note's "Body": a sample .CD file, or records built here.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "objects/cdfile.h"
#include "platform/notesdb.h"
#include "support/records_fixture.h"

namespace bodymakers {

constexpr const char* kBody = "Body";

using BodyMaker = std::function<void(plat::NoteHandle note)>;

inline BodyMaker Sample(std::string name) {
  return [name](plat::NoteHandle note) {
    const std::string path = std::string(TAVLO_SAMPLES_DIR) + "/" + name;
    ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), note, kBody, nullptr)) << path;
  };
}

inline BodyMaker Fixture(testsupport::Records records) {
  return [records](plat::NoteHandle note) {
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, records));
  };
}

}  // namespace bodymakers
