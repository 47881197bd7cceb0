// Pictures of the rich text in the HTML: the image writer (PXMLGr, htmlgen/writers.h) and the one
// reading of an image resource reference's name that the HTML and the MIME parts share, so that a
// picture's "cid:" and its part's Content-ID name the same resource.
#pragma once

#include <string>

#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTItem;
struct CDRecordNode;

// The name a resource record (0xFFF6) gives its image resource: the stored name as it stands, or,
// when the record holds a formula, the text of the formula evaluated on the item's note (a list
// joined with ";", a number with "%g", times as text). 0; a formula that cannot be evaluated leaves
// the name empty and answers the status of the failing call; 1028 for a record too short for its
// lengths (the name is then empty).
RTStatus ReadImageResourceName(LSXLsiSession* session, TavloRTItem* item, const CDRecordNode* resource,
                               std::string* name);

struct XMLGen_Info;
// Frees what the image writer kept of the pictures stored in attachments (XMLGen_Info::StoredPictures).
void ReleaseStoredPictures(XMLGen_Info* ctx);
