#include "builders/richtextcopy.h"

RTStatus CopyRichTextItem(TavloRTItem* /*source*/, TavloRTItem* /*target*/, int /*sameNote*/, int /*spare*/) {
  return kRTNotAvailable;
}
