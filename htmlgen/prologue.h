// The texts that frame a rendering: what stands before the rendered records (a preface, the document
// type, the html start tag with the date comment, and the head, which is left open for the style
// sheet writer of htmlgen/head.h) and what follows them (the body and html end tags and a
// postscript). The generator comment that opens the output is written by the set-up of the
// generation context.
//
// Every fixed tag follows the generation mode (" />" ends an empty element in XHTML, ">" in HTML
// 4.01) and quotes its attributes; texts taken from the document or from option values that end up
// inside the markup (the title, the chunk definitions, "BaseHREF=", "LanguageAbbrev=") are escaped.
// The option texts that stand for whole pieces of markup ("Preface=", "Doctype=", "OpeningTag=",
// "HeadTag=", "ClosingBody=", "ClosingTag=", "Postscript=") are copied as they stand.
#pragma once

#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

constexpr char kXHTMLDoctype[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
constexpr char kHTMLDoctype[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
constexpr char kXHTMLNamespace[] = "http://www.w3.org/1999/xhtml";

// Writes the prologue at OutputCursor after the options have been read: "Preface=" (every mode),
// then in HTML and XHTML mode the document type, the html start tag with the date comment and the
// head up to the meta elements. extraDefinition (may be null) is the render's extra chunk
// definition, shown with the chunk's own in the ABSTRACT meta element.
// 0; 263 when the texts do not fit the output buffer (what fitted stays); 1028 for a missing context.
RTStatus WriteDocumentPrologue(XMLGen_Info* ctx, const char* extraDefinition);

// Appends the closing texts at OutputCursor: in HTML and XHTML mode "ClosingBody=" or "</body>",
// then "ClosingTag=" or "</html>" (neither default in a fragment); then "Postscript=" in every mode.
// 0; 263 when they do not fit; 1028 for a missing context.
RTStatus WriteDocumentClosing(XMLGen_Info* ctx);

// The length in bytes of the text in the output buffer. The part the output stage has processed is
// counted as the stage recorded it, since it may hold zero bytes as line ends; what was appended
// after it is measured up to its terminator.
uint32_t OutputTextLength(const XMLGen_Info* ctx);
