// The per-event context of the add-in: zeroed by the event handler for each event and filled by the
// link pass with its settings; it also heads the event's tracked blocks.
#pragma once

#include <cstdint>

class LSXLsiSession;
struct TrackedBlock_Info;

constexpr int kMaxDatabaseMaps = 50;
constexpr int kMaxExcludeServers = 30;
constexpr int kMaxIncludeServers = 10;
constexpr int kMaxIncludeReplicas = 30;
constexpr int kMaxNDLEntries = 200;

// DocLinkType bits.
constexpr uint16_t kLinkNotesUrlText = 0x01;
constexpr uint16_t kLinkNDLFiles = 0x02;
constexpr uint16_t kLinkUrlText = 0x04;
constexpr uint16_t kLinkUrlHotspot = 0x08;
constexpr uint16_t kLinkNDLNoLabel = 0x10;
constexpr uint16_t kLinkWebUrl = 0x20;

struct NDLEntry_Info {
  char* Text;
  uint16_t Length;
};

struct LinkContext_Info {
  char LinkText[512];
  char AttachmentText[512];
  char ExcludedLinkText[512];
  uint16_t DocLinkType;
  int32_t PrependDocLink;
  int32_t RenderingEnabled;
  int16_t DocLinkPreserve;
  int16_t ExcludedDocLinkPreserve;
  uint32_t DocLinkLimit;
  int16_t SkipNoLinksItem;
  char HintServers[kMaxDatabaseMaps + 1][80];
  char ForceViews[kMaxDatabaseMaps + 1][40];
  uint16_t MapCount;
  char MapDBFrom[kMaxDatabaseMaps + 1][18];
  char MapDBTo[kMaxDatabaseMaps + 1][256];
  uint32_t LimitUsageFormula;
  char ExcludeHintServers[kMaxExcludeServers][80];
  uint16_t ExcludeCount;
  char IncludeHintServers[kMaxIncludeServers][80];
  uint16_t IncludeCount;
  char IncludeReplicaIDs[kMaxIncludeReplicas][18];
  uint16_t ReplicaCount;
  LSXLsiSession* Session;
  char CurrentLinkText[512];
  int16_t LinkExcluded;
  uint16_t DebugLevel;
  NDLEntry_Info NDLTable[kMaxNDLEntries];
  uint16_t NDLCount;
  uint32_t LinkCount;
  TrackedBlock_Info* TrackedBlocks;
  // Links of the event that were to get an NDL file and did not (the table was full, or its text
  // could not be stored): the host is told after the walk.
  uint32_t NDLMissing;
};
