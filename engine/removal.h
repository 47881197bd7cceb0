// Removal and pass-through actions (Remove, RemoveHotspots, RemoveLinks, RemoveSections,
// RemoveFields, the PassthruHTML setter); their entry is ApplyRemovalAction (engine/actionfamilies.h).
#pragma once

struct CDRecordList_Info;

// Takes the removal marks off every node of the list: a walk that failed leaves its working list
// as it found it, so that the next walk does not drop what this one meant to.
void ClearRemovalMarks(CDRecordList_Info* list);
