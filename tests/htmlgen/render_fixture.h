// A fixture that renders records built by testsupport::Records through the record dispatcher with
// the real writers (the style sheet a seam that only sets the base font, unless a test asks for the
// real one), and reads the output back: the tables' shape through Python's XML parser, whole
// documents through the validators.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/xmlgen.h"
#include "store/pabdef.h"
#include "store/recordlist.h"
#include "support/command.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "support/validators.h"

namespace rendertest {

using testsupport::Records;

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline RTStatus BaseFontOnly(XMLGen_Info* ctx, XMLScratch_Info* /*scratch*/) {
  const uint8_t body[4] = {1, 0, 0, 10};
  std::memcpy(ctx->BaseFont, body, sizeof body);
  return 0;
}

// What the command line writes (standard error too).
inline std::string RunCommand(const std::string& command) { return testsupport::RunCommand(command).Output; }

inline std::string TempFile(const std::string& name, const std::string& content) {
  const std::string path = "/tmp/tavlo-table-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

class RenderFixture : public gentest::GenerationFixture {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    db_ = std::make_unique<testsupport::NotesDb>();
    UseHeadSeam(true);
  }
  void TearDown() override {
    SetXMLWriters(nullptr);
    ReleaseContext();
    FreeList();
    if (note_ != 0) plat::NoteClose(note_);
    note_ = 0;
    db_.reset();
    GenerationFixture::TearDown();
  }
  void UseHeadSeam(bool seam) {
    XMLWriterSet writers = DefaultXMLWriters();
    if (seam) writers.StyleSheetAndHead = BaseFontOnly;
    SetXMLWriters(&writers);
  }
  void FreeList() {
    if (list_ == nullptr) return;
    FreeCDRecordList(session.get(), list_);
    delete list_;
    list_ = nullptr;
  }

  XMLGen_Info* Prepare(const Records& r, const char* options, const char* mode) {
    FreeList();
    if (note_ != 0) plat::NoteClose(note_);
    list_ = LoadBody(db_.get(), r, &note_);
    XMLGen_Info* g = SetupMode(options, mode);
    EXPECT_EQ(0, status);
    WalkOver(g, list_);
    IndexDefinitions(g, list_);
    return g;
  }
  std::string Render(const Records& r, const char* options = nullptr, const char* mode = "HTML") {
    XMLGen_Info* g = Prepare(r, options, mode);
    renderStatus = PrXMLStr(g, 0, 0, 0);
    std::string out(ctx->OutputBuffer, ctx->OutputCursor);
    // Every XHTML text a test renders is read by an XML parser.
    if (std::strcmp(mode, "XHTML") == 0 && renderStatus == 0) {
      EXPECT_EQ("", XmlReads(out)) << out;
    }
    return out;
  }
  std::string Xhtml(const Records& r, const char* options = nullptr) { return Render(r, options, "XHTML"); }

  // The tables of an XHTML fragment as Python's XML parser reads them.
  static std::string Shape(const std::string& xhtml) {
    const std::string path = TempFile("shape.xhtml", xhtml);
    const std::string out = RunCommand("python3 '" TAVLO_TABLE_SHAPE "' '" + path + "'");
    unlink(path.c_str());
    return out;
  }

  // What Python's XML parser (ElementTree, with namespaces) says of an XHTML fragment inside one root
  // element: empty when it reads it. "&nbsp;", which the writers use, is the one named entity it may
  // hold beyond XML's five.
  static std::string XmlReads(const std::string& xhtml) {
    std::string fragment = xhtml;
    for (size_t at = fragment.find("&nbsp;"); at != std::string::npos; at = fragment.find("&nbsp;", at))
      fragment.replace(at, 6, "&#160;");
    const std::string path = TempFile("fragment.xml", "<root>" + fragment + "</root>");
    const std::string out =
        RunCommand("python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' '" + path + "'");
    unlink(path.c_str());
    return out;
  }

  // The validators' findings on a fragment put into a whole document.
  static std::vector<std::string> Findings(const std::string& body, bool xhtml) {
    const std::string document =
        xhtml ? "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>\n" +
                    body + "\n</body></html>\n"
              : "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
                "<html><head><title>t</title></head><body>\n" +
                    body + "\n</body></html>\n";
    const std::string path = TempFile(xhtml ? "doc.xhtml" : "doc.html", document);
    std::vector<std::string> findings = testsupport::HtmlFindings(path, xhtml);
    unlink(path.c_str());
    return findings;
  }

  RTStatus renderStatus = 0;
  std::unique_ptr<testsupport::NotesDb> db_;
  plat::NoteHandle note_ = 0;
  CDRecordList_Info* list_ = nullptr;
};

}  // namespace rendertest
