// Design elements and blank items: the six kinds of design note the engine creates (forms, pages,
// subforms, shared fields, image resources, file resources), the creation or look-up of such a note,
// and the whole rich-text values that an item writes directly (TavloRTItem::CreateBlankRichTextItem
// and TavloRTItem::CreateFileResourceRichTextItem, declared with the item).
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

class LSXLsiSession;

enum class DesignKind : uint8_t { Form, Page, Subform, SharedField, ImageResource, FileResource };

// One row of the kinds table: the kind's name (compared without regard to case), the pattern of
// its design flags in look-ups ("*": a shared field, found by name in the shared-field class), the
// item that holds its body and the "$Flags" a new note of the kind gets (a file resource's depend
// on its extension: see DesignFlagsOf).
struct DesignKind_Info {
  const char* Name;
  DesignKind Kind;
  const char* Pattern;
  const char* BodyItem;
  const char* Flags;
};

constexpr size_t kDesignKindCount = 6;
extern const DesignKind_Info kDesignKinds[kDesignKindCount];

// The row of a kind name, any case; null for any other name.
const DesignKind_Info* FindDesignKind(const char* name);

// The "$Flags" of a new note of the kind and name: a file resource's by the name's extension
// (".css" "D34C=Q", ".htm" or ".html" "345Cg>Q", any other "345CgQ").
const char* DesignFlagsOf(const DesignKind_Info& kind, const char* name);

// The largest file a file resource holds, and the data of one of its segments.
constexpr uint32_t kMaxFileResourceSize = 64382;
constexpr uint32_t kFileSegmentData = 10240;

// What CreateDesignNote is asked.
struct DesignNoteArgs {
  const DesignKind_Info* Kind = nullptr;
  const char* Server = nullptr;
  const char* Database = nullptr;
  const char* Name = nullptr;
  bool Overwrite = false;
  // With Overwrite: the body is left as it is, for the caller to replace in the connected note (a
  // resource made from a file, whose stored body must stay until the new one is whole).
  bool KeepBody = false;
  // Out, when given: the id of the note this call created and saved, else 0 (found, or not made).
  uint32_t* Created = nullptr;
  // Out, when given: whether the note was there already.
  bool* Found = nullptr;
};

// Finds the design note of the kind and name in the database, or creates it with the items of its
// kind ("$TITLE", "$Info", "$DesignerVersion", "$Flags" and the resource items), and saves it.
// An existing note is left as it is without Overwrite (the message "ORVEL: %s '%s' already
// exists." is shown unless messages are suppressed, and the result is 0); with Overwrite its body
// item is deleted and the note saved (with KeepBody too the note is left as it is). A database that cannot be opened shows "ORVEL: Database '%s'
// on server '%s' could not be accessed." (unless suppressed) and gives the open's status. Otherwise
// the status of the save, or of the first failing item write.
RTStatus CreateDesignNote(LSXLsiSession* session, const DesignNoteArgs& args);
