// Record signatures: every kind of CD record the engine knows, once, with one name and, where the
// engine reads fields of the record, the offsets of those fields (bytes from the record's start, its
// header included, in host form).
//
// A signature is the record's first word: 0xFFxx for word-form records, 0x00xx for byte-form and
// long-form records (store/cdrecord.h). The names follow the record names of the Notes editor where
// it gives one (CDHOTSPOTBEGIN is kSigHotspotBegin); records the engine only converts between their
// on-disk and host forms (CanonicalTypeMap, store/cdrecord.cpp) are listed too, so that the map names
// every row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"

// A header cell's data flags (byte form, 18 bytes as the HTML import writes them): words 2 and 131, a
// reserved double word, then the scope flags (0x1 column, 0x2 row) and a constant.
constexpr CDRecordSignature kSigCellDataFlags = 0x0057;
constexpr size_t kCellDataFlagsSize = 18;
constexpr CDRecordSignature kSigUnnamed0059 = 0x0059;  // a long-form record that the engine only converts
constexpr CDRecordSignature kSigFileSegment = 0x0060;  // a segment of a file stored in the rich text
constexpr CDRecordSignature kSigFileHeader = 0x0061;  // the header of a file stored in the rich text
constexpr CDRecordSignature kSigDataFlags = 0x0062;  // data flags
constexpr CDRecordSignature kSigBackgroundProperties = 0x0063;  // background properties
constexpr CDRecordSignature kSigBoxSize = 0x006A;  // CDBOXSIZE: the size of a layer's box
constexpr CDRecordSignature kSigPositioning = 0x006B;  // CDPOSITIONING: the position of a layer
constexpr CDRecordSignature kSigLayer = 0x006C;  // a layer
constexpr CDRecordSignature kSigSpanBegin = 0x006E;  // a span begins
constexpr CDRecordSignature kSigSpanEnd = 0x006F;  // a span ends
constexpr CDRecordSignature kSigLayerColor = 0x0072;  // a layer's background colour (8 bytes)
constexpr CDRecordSignature kSigImageSegment = 0x007C;  // CDIMAGESEGMENT: one segment of an image's data
// An image segment: signature, length (DWORD), data size, segment size, then the image bytes.
constexpr size_t kImageSegmentDataAt = 10;
// CDIMAGEHEADER: an image (GIF, JPEG, ...) and its size
constexpr CDRecordSignature kSigImageHeader = 0x007D;
constexpr size_t kImageHeaderType = 6;       // WORD: the image type (below)
constexpr size_t kImageHeaderDataSize = 12;  // DWORD: bytes of the whole picture
// Image types of the image header's type word.
constexpr uint16_t kImageTypeGIF = 1;
constexpr uint16_t kImageTypeJPEG = 2;
constexpr CDRecordSignature kSigV5HotspotEnd = 0x007F;  // ends the hotspot that 0xFF7E begins
constexpr CDRecordSignature kSigDocumentPre26 = 0x0080;  // document properties, old form
constexpr CDRecordSignature kSigParagraph = 0x0081;  // CDPARAGRAPH: a paragraph begins
// CDPABREFERENCE: the paragraph definition the paragraph uses
constexpr CDRecordSignature kSigPABReference = 0x0083;
constexpr size_t kPABReferenceIDAt = 2;  // the PAB id of the paragraph definition used (WORD)
constexpr CDRecordSignature kSigDocument = 0x0086;  // document properties
constexpr CDRecordSignature kSigOldLink = 0x008C;  // a document link, old form
constexpr CDRecordSignature kSigOldLinkExport = 0x008D;  // an exported document link, old form
constexpr CDRecordSignature kSigBitmapHeader = 0x0095;  // CDBITMAPHEADER: a Notes bitmap
constexpr CDRecordSignature kSigBitmapSegment = 0x0096;  // one segment of a Notes bitmap
constexpr CDRecordSignature kSigColorTable = 0x0097;  // the colour table of a Notes bitmap
constexpr CDRecordSignature kSigPatternTable = 0x0098;  // the pattern table of a Notes bitmap
constexpr CDRecordSignature kSigGraphic = 0x0099;  // CDGRAPHIC: a picture begins
constexpr CDRecordSignature kSigPMMetafileSegment = 0x009A;  // a Presentation Manager metafile segment
constexpr CDRecordSignature kSigWindowsMetafileSegment = 0x009B;  // a Windows metafile segment
constexpr CDRecordSignature kSigMacMetafileSegment = 0x009C;  // a Macintosh metafile segment
constexpr CDRecordSignature kSigCGMMetafile = 0x009D;  // a CGM metafile
constexpr CDRecordSignature kSigPMMetafileHeader = 0x009E;  // a Presentation Manager metafile header
constexpr CDRecordSignature kSigWindowsMetafileHeader = 0x009F;  // a Windows metafile header
constexpr CDRecordSignature kSigMacMetafileHeader = 0x00A0;  // a Macintosh metafile header
constexpr CDRecordSignature kSigTableBegin = 0x00A3;  // a table begins
constexpr CDRecordSignature kSigTableCell = 0x00A4;  // a table cell begins
constexpr size_t kTableCellRowAt = 2;  // the cell's row (BYTE)
constexpr size_t kTableCellColumnAt = 3;  // the cell's column (BYTE)
constexpr size_t kTableCellRowSpanAt = 14;  // rows the cell spans (BYTE)
constexpr size_t kTableCellColumnSpanAt = 15;  // columns the cell spans (BYTE)
constexpr CDRecordSignature kSigTableEnd = 0x00A5;  // a table ends
constexpr CDRecordSignature kSigStyleName = 0x00A6;  // a named paragraph style
constexpr CDRecordSignature kSigHotspotEnd = 0x00AA;  // CDHOTSPOTEND: ends the hotspot that 0xFFA9 begins
constexpr CDRecordSignature kSigV4HotspotEnd = 0x00AE;  // CDV4HOTSPOTEND: ends the hotspot that 0xFFAD begins
constexpr CDRecordSignature kSigLayout = 0x00B7;  // a layout region begins
constexpr CDRecordSignature kSigLayoutText = 0x00B8;  // a text element of a layout region
constexpr CDRecordSignature kSigLayoutEnd = 0x00B9;  // a layout region ends
constexpr CDRecordSignature kSigLayoutField = 0x00BA;  // a field of a layout region
// CDPABFORMREF: a paragraph definition taken from the form
constexpr CDRecordSignature kSigPABFormRef = 0x00BC;
constexpr CDRecordSignature kSigPABFormulaRef = 0x00BD;  // a paragraph's formula reference
constexpr CDRecordSignature kSigLayoutGraphic = 0x00C0;  // a picture of a layout region
constexpr CDRecordSignature kSigLayoutButton = 0x00C2;  // a button of a layout region
constexpr CDRecordSignature kSigTransparentTable = 0x00C5;  // a transparent colour table
constexpr CDRecordSignature kSigAlternateEnd = 0x00C7;  // ends an alternate-content block
constexpr CDRecordSignature kSigLayoutTableBegin = 0x00CF;  // a table begins (the second table form)
constexpr CDRecordSignature kSigLayoutTableCell = 0x00D0;  // a table cell begins (the second table form)
constexpr CDRecordSignature kSigLayoutTableEnd = 0x00D1;  // a table ends (the second table form)
constexpr CDRecordSignature kSigColor = 0x00D2;  // CDCOLOR: a colour value (table and cell backgrounds)
// 0x00D2 (and the 6-byte colour value of other records): flags word, then red, green, blue
constexpr size_t kColorValueAt = 2;
constexpr CDRecordSignature kSigTableCellColor = 0x00D3;  // a table cell's colour
constexpr CDRecordSignature kSigBegin = 0x00DD;  // BEGIN: opens a bracket around the construct it wraps
constexpr size_t kBeginEndWrappedAt = 4;  // BEGIN and END: the signature of the construct they bracket (WORD)
constexpr CDRecordSignature kSigEnd = 0x00DE;  // END: closes the bracket of the construct it wraps
constexpr CDRecordSignature kSigVerticalAlign = 0x00DF;  // vertical alignment
constexpr CDRecordSignature kSigFloat = 0x00E0;  // floating placement
constexpr CDRecordSignature kSigTimerInfo = 0x00E1;  // CDTIMERINFO: the timer of an animated table's rows
constexpr CDRecordSignature kSigTableRowHeight = 0x00E2;  // a table row's height
constexpr CDRecordSignature kSigCellBackground = 0xFF5A;  // a table cell's background image (resource layout)
constexpr CDRecordSignature kSigBorderImage = 0xFF5B;  // a table's border image (resource layout)
constexpr CDRecordSignature kSigTableTabs = 0xFF5C;  // the tabs of a tabbed table
constexpr CDRecordSignature kSigEmbeddedCalendarControl = 0xFF5D;  // an embedded calendar control
constexpr CDRecordSignature kSigActionExtension = 0xFF5E;  // an action's extension
constexpr CDRecordSignature kSigEventLanguageEntry = 0xFF5F;  // a script event's language entry
constexpr CDRecordSignature kSigScriptBlobPart = 0xFF65;  // the blob part of a common-script event
constexpr CDRecordSignature kSigScriptEvent = 0xFF66;  // a common-script event
constexpr CDRecordSignature kSigLargeParagraph = 0xFF68;  // a large paragraph begins or ends
constexpr size_t kLargeParagraphFlagsAt = 6;  // flags (WORD): bit 0 begin, bit 1 end
constexpr CDRecordSignature kSigUnnamedFF69 = 0xFF69;  // a word-form record that the engine only converts
constexpr CDRecordSignature kSigDecsField = 0xFF6D;  // a field of an external data connection
constexpr CDRecordSignature kSigTextPropertiesTable = 0xFF70;  // the table of text properties
constexpr CDRecordSignature kSigHref2 = 0xFF71;  // the link record of a hotspot (a resource)
constexpr CDRecordSignature kSigInline = 0xFF73;  // an inline element
constexpr CDRecordSignature kSigV6HotspotBegin = 0xFF74;  // a hotspot begins (its continuation form)
constexpr CDRecordSignature kSigTargetDoubleClick = 0xFF75;  // the frame target of a double click
constexpr CDRecordSignature kSigCaption = 0xFF76;  // CDCAPTION: a picture's caption
constexpr CDRecordSignature kSigLinkColors = 0xFF77;  // the colours of links
constexpr CDRecordSignature kSigTableCellHref = 0xFF78;  // a link resource of a table cell (CDRESOURCE)
constexpr CDRecordSignature kSigActionBarExtension = 0xFF79;  // an action bar's extension
// the HTML attributes (id, class, style, title) of what follows
constexpr CDRecordSignature kSigHTMLAttributes = 0xFF7A;
constexpr size_t kHTMLAttributesLengthAt = 4;  // 0xFF7A and 0xFF7B: the length of the id text (WORD)
constexpr size_t kHTMLAttributesTextAt = 26;  // their texts
constexpr CDRecordSignature kSigCellHTMLAttributes = 0xFF7B;  // the HTML attributes of a table cell
constexpr CDRecordSignature kSigV5HotspotBegin = 0xFF7E;  // a hotspot begins (the form that 0x007F ends)
constexpr CDRecordSignature kSigTextProperty = 0xFF80;  // a text property
constexpr CDRecordSignature kSigPABDefinition = 0xFF82;  // CDPABDEFINITION: a paragraph definition
constexpr size_t kPABDefinitionIDAt = 4;  // the definition's PAB id (WORD)
constexpr CDRecordSignature kSigFieldPre36 = 0xFF84;  // a field, old form
constexpr CDRecordSignature kSigTextRun = 0xFF85;  // CDTEXT: a run of text in one font
constexpr size_t kTextRunFontIDAt = 4;  // the run's FONTID (4 bytes); the text follows the 8-byte fixed part
constexpr CDRecordSignature kSigMetafile = 0xFF87;  // a metafile
constexpr CDRecordSignature kSigBitmap = 0xFF88;  // a bitmap
constexpr CDRecordSignature kSigField = 0xFF8A;  // CDFIELD: a field
constexpr CDRecordSignature kSigFontTable = 0xFF8B;  // CDFONTTABLE: the faces a note's rich text uses
constexpr CDRecordSignature kSigHeader = 0xFF8E;  // the header or footer of a document
constexpr CDRecordSignature kSigKeyword = 0xFF8F;  // a keyword field's choices
constexpr CDRecordSignature kSigLink2 = 0xFF91;  // CDLINK2: a document link
constexpr CDRecordSignature kSigLinkExport2 = 0xFF92;  // CDLINKEXPORT2: an exported document link
// A NOTELINK names a link's target: the replica id (8 bytes), the view UNID and the note UNID (16
// bytes each). 0xFF91 holds an index into the note's "$Links" list and its texts (comment, server
// hint, anchor name, each ended by a zero); 0xFF92 holds the NOTELINK itself and the same texts. A
// "$Links" value is the data-type word, a count word and that many NOTELINKs.
constexpr size_t kNoteLinkSize = 40;
constexpr size_t kNoteLinkViewAt = 8;
constexpr size_t kNoteLinkNoteAt = 24;
constexpr size_t kLink2IndexAt = 4;
constexpr size_t kLink2TextsAt = 6;
constexpr size_t kLinkExportNoteLinkAt = 4;
constexpr size_t kLinkExportTextsAt = 44;
constexpr CDRecordSignature kSigDDEBegin = 0xFFA1;  // a DDE link begins
constexpr CDRecordSignature kSigDDEEnd = 0xFFA2;  // a DDE link ends
constexpr CDRecordSignature kSigOLEBegin = 0xFFA7;  // an OLE object begins
constexpr CDRecordSignature kSigOLEEnd = 0xFFA8;  // an OLE object ends
// CDHOTSPOTBEGIN: a hotspot begins (popups, file attachments, ...)
constexpr CDRecordSignature kSigHotspotBegin = 0xFFA9;
// 0xFFA9 and 0xFFAD: the hotspot type (WORD: 1 popup, 3 button, 4 file, 11 URL, ...)
constexpr size_t kHotspotTypeAt = 4;
constexpr size_t kHotspotFlagsAt = 6;  // their flags (DWORD)
constexpr size_t kHotspotDataLengthAt = 10;  // the length of their data (WORD)
constexpr size_t kHotspotDataAt = 12;  // their data (the code, the file names, ...)
constexpr CDRecordSignature kSigButton = 0xFFAB;  // CDBUTTON: a button
constexpr size_t kButtonLabelAt = 16;  // the button's label
constexpr CDRecordSignature kSigSectionBar = 0xFFAC;  // CDBAR: the bar of a collapsible section
// a hotspot begins, the layout form of 0xFFA9 (actions, buttons, links, sections)
constexpr CDRecordSignature kSigV4HotspotBegin = 0xFFAD;
constexpr CDRecordSignature kSigExtField = 0xFFB0;  // CDEXTFIELD: a field's extension
constexpr CDRecordSignature kSigLSObject = 0xFFB1;  // a LotusScript object
constexpr CDRecordSignature kSigHTMLHeader = 0xFFB2;  // stored HTML: its header
constexpr CDRecordSignature kSigHTMLSegment = 0xFFB3;  // stored HTML: one segment
constexpr CDRecordSignature kSigPABHide = 0xFFBB;  // CDPABHIDE: a paragraph's hide-when formula
constexpr CDRecordSignature kSigActionBar = 0xFFBE;  // an action bar
constexpr CDRecordSignature kSigAction = 0xFFBF;  // an action of an action bar
constexpr CDRecordSignature kSigDocAutoLaunch = 0xFFC1;  // automatic launch of an object
constexpr CDRecordSignature kSigTextEffect = 0xFFC3;  // CDTEXTEFFECT: a run of text with an effect
constexpr CDRecordSignature kSigStorageLink = 0xFFC4;  // CDSTORAGELINK: a link to stored data
constexpr CDRecordSignature kSigAlternateBegin = 0xFFC6;  // an alternate-content block begins
constexpr CDRecordSignature kSigOLEObjectPlaceholder = 0xFFC8;  // the placeholder of an OLE object
constexpr CDRecordSignature kSigHRule = 0xFFC9;  // CDHRULE: a horizontal rule
constexpr CDRecordSignature kSigAltText = 0xFFCA;  // CDALTTEXT: alternative text
constexpr CDRecordSignature kSigAnchor = 0xFFCB;  // CDANCHOR: a named anchor
// 0xFFCB and 0xFFF2: the length of the name that follows the header (WORD)
constexpr size_t kAnchorNameLengthAt = 4;
constexpr size_t kAnchorNameAt = 10;  // 0xFFCB: the name itself
constexpr CDRecordSignature kSigHTMLBegin = 0xFFCC;  // CDHTMLBEGIN: pass-through HTML begins
constexpr CDRecordSignature kSigHTMLEnd = 0xFFCD;  // CDHTMLEND: pass-through HTML ends
constexpr CDRecordSignature kSigHTMLFormula = 0xFFCE;  // a formula that computes HTML
constexpr CDRecordSignature kSigBlobPart = 0xFFDC;  // CDBLOBPART: a part of a blob that a record owns
constexpr size_t kBlobOwnerAt = 4;  // 0xFFDC and 0xFF65: the signature of the owning record (WORD)
constexpr size_t kBlobLengthAt = 6;  // their data length (WORD)
constexpr CDRecordSignature kSigTableLabel = 0xFFE3;  // CDTABLELABEL: the label of a tabbed table's row
constexpr size_t kTableLabelFlagsAt = 138;  // flags (WORD); 0x0002: the label shows an icon
constexpr CDRecordSignature kSigBidiTextRun = 0xFFE4;  // a run of text in a bidirectional language
constexpr CDRecordSignature kSigBidiTextEffect = 0xFFE5;  // a bidirectional run of text with an effect
constexpr CDRecordSignature kSigRegionBegin = 0xFFE6;  // a region begins
constexpr CDRecordSignature kSigRegionEnd = 0xFFE7;  // a region ends
constexpr CDRecordSignature kSigTransition = 0xFFE8;  // a transition effect
constexpr CDRecordSignature kSigFieldHint = 0xFFE9;  // a field's hint text
constexpr CDRecordSignature kSigPlaceholder = 0xFFEA;  // CDPLACEHOLDER: the place of an embedded element
constexpr CDRecordSignature kSigEmbeddedOutline = 0xFFEC;  // an embedded outline
constexpr CDRecordSignature kSigEmbeddedView = 0xFFED;  // CDEMBEDDEDVIEW: an embedded view
// CDCELLBACKGROUNDDATA: a cell's background image
constexpr CDRecordSignature kSigCellBackgroundData = 0xFFEE;
constexpr CDRecordSignature kSigFramesetHeader = 0xFFEF;  // a frameset header
constexpr CDRecordSignature kSigFrameset = 0xFFF0;  // a frameset
constexpr CDRecordSignature kSigFrame = 0xFFF1;  // a frame
constexpr CDRecordSignature kSigTarget = 0xFFF2;  // CDTARGET: a link's frame target
constexpr CDRecordSignature kSigMapElement = 0xFFF4;  // CDMAPELEMENT: an image map begins
constexpr CDRecordSignature kSigAreaElement = 0xFFF5;  // CDAREAELEMENT: one area of an image map
constexpr CDRecordSignature kSigResource = 0xFFF6;  // CDRESOURCE: a resource (image, link, ...)
// 0xFF5A, 0xFF71, 0xFF78, 0xFFF6: the resource type (WORD; 1 and 2 are links)
constexpr size_t kResourceTypeAt = 8;
constexpr size_t kResourceClassAt = 10;  // its class (WORD)
constexpr size_t kResourceNameLengthAt = 12;  // the length of its name (WORD)
constexpr size_t kResourceServerHintAt = 14;  // the length of the server hint (WORD)
constexpr size_t kResourceFileHintAt = 16;  // the length of the file hint (WORD)
constexpr CDRecordSignature kSigEmbeddedControl = 0xFFF7;  // CDEMBEDDEDCTL: an embedded control
constexpr CDRecordSignature kSigHTMLAltText = 0xFFF8;  // alternative text for HTML
constexpr CDRecordSignature kSigEvent = 0xFFF9;  // CDEVENT: a script event
// CDPRETABLEBEGIN: a table's properties ahead of its begin
constexpr CDRecordSignature kSigPreTableBegin = 0xFFFB;
constexpr CDRecordSignature kSigBorderInfo = 0xFFFC;  // CDBORDERINFO: borders
constexpr CDRecordSignature kSigEmbeddedScheduleControl = 0xFFFD;  // an embedded schedule control
constexpr CDRecordSignature kSigExt2Field = 0xFFFE;  // CDEXT2FIELD: a field's second extension
constexpr CDRecordSignature kSigEmbeddedEditControl = 0xFFFF;  // CDEMBEDDEDEDITCTL: an embedded editor

// Tables come in two families (0x00A3-0x00A5 and 0x00CF-0x00D1) that every layer treats alike.
inline bool IsTableBegin(CDRecordSignature s) { return s == kSigTableBegin || s == kSigLayoutTableBegin; }
inline bool IsTableCell(CDRecordSignature s) { return s == kSigTableCell || s == kSigLayoutTableCell; }
inline bool IsTableEnd(CDRecordSignature s) { return s == kSigTableEnd || s == kSigLayoutTableEnd; }
