// Replica ids and universal note ids written as hexadecimal text, as link strings and property
// strings give them: read once here for the chunk's link strings, the link builders and the copy.
#pragma once

#include <cstdint>

#include "platform/notesdb.h"
#include "platform/timedate.h"

// A universal id written as 32 hexadecimal digits: file part high and low word, then note part high
// and low word. Null, another length or a non-hexadecimal digit gives the zero id.
plat::UniversalNoteId ReadUnid(const char* text);

// A replica id written as 16 hexadecimal digits, as 8 digits ':' 8 digits, or with a two-character
// prefix beginning with '_' before the 16 digits: the first 8 digits are the high word. Null, any
// other form or a non-hexadecimal digit gives the zero id.
plat::TimeDate ReadReplicaId(const char* text);

// The ids as a note link holds them (40 bytes: replica id, view id, note id): each word low first, so
// that the readers above and these writers meet.
void PutReplica(uint8_t out[8], const plat::TimeDate& replica);
void PutUnid(uint8_t out[16], const plat::UniversalNoteId& unid);
