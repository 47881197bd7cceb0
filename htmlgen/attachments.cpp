#include "htmlgen/attachments.h"

// Answers that attachments are not written yet; the hotspot walk passes the status on.
RTStatus AttachmentHotspotOpen(XMLGen_Info* /*ctx*/) { return kRTNotAvailable; }
