// The XHTML writer of `tavlo parse`: writes an HTML parser tree as an XML document that every XML
// parser reads, whatever the tree holds. Text and attribute values are escaped; an attribute without
// a value is written as name="name", and a name given twice keeps its first value; comments are
// mended (no "--" inside, no "-" at the end); prefixes in names are declared on the document
// element; characters XML forbids and names it cannot read are left out; processing instructions,
// marked sections and server blocks XML cannot carry become comments. The document starts with its
// own UTF-8 declaration.
#pragma once

#include <cstdio>

struct HTMLLexer_Info;
struct HTMLNode_Info;

// Writes the tree under root; false when the stream reported an error.
bool WriteXhtmlDocument(FILE* out, const HTMLLexer_Info* lexer, const HTMLNode_Info* root);
