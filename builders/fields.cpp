// The field builder.
#include "builders/fields.h"

RTStatus EmitField(const char*, const char*, int, const char*, AlterContext_Info*) { return kRTNotAvailable; }

RTStatus BuildFieldRecords(bool, TavloRTItem*, const FieldDefinition_Info&, TavloRTChunk*) { return kRTNotAvailable; }

RTStatus BuildFieldFromProperties(const char*, const char*, AlterContext_Info*) { return kRTNotAvailable; }
