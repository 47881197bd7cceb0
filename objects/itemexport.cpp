// TavloRTItem::Export: the item as a .CD file, kept or handed to an editor export filter.
#include <cstdio>

#include "objects/cdfile.h"
#include "platform/nocase.h"
#include "store/editorfilter.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/librarylock.h"

namespace {

bool EndsInCD(const char* text) {
  if (text == nullptr) return false;
  const std::string_view view(text);
  return view.size() >= 3 && plat::EqualNoCase(view.substr(view.size() - 3), ".CD");
}

}  // namespace

RTStatus TavloRTItem::Export(const char* targetPath, const char* filterHint) {
  const LibraryGuard guard;
  ErrorNumber = 0;
  if (Session == nullptr || targetPath == nullptr || targetPath[0] == '\0') return kRTBadArgument;
  const char* hint = filterHint != nullptr ? filterHint : "";
  EditorFilter_Info filter{};
  RTStatus status = kRTOk;
  if ((hint[0] != '\0' && FindEditorFilter(Session, hint, &filter, false, true)) ||
      FindEditorFilter(Session, targetPath, &filter, false, false)) {
    // The .CD file the filter reads: a bare name is made unique in the temporary folder and removed
    // after the filter ran; a path the caller set stays.
    char cdName[plat::kFilterFileNameSize];
    bool temporary = false;
    status = MakeExchangeFileName(ImportExportFile != nullptr ? ImportExportFile : "default.cd", cdName, sizeof cdName,
                                  &temporary);
    if (status == kRTOk) status = WriteItemAsCDFile(this, cdName);
    if (status == kRTOk) {
      FilterRun_Info run;
      run.Path = targetPath;
      run.CDName = cdName;
      run.Filter = &filter;
      status = RunExportFilter(Session, &run);
    }
    if (temporary) std::remove(cdName);
  } else if (EndsInCD(hint) || EndsInCD(targetPath)) {
    status = WriteItemAsCDFile(this, targetPath);
  } else {
    return kRTOk;
  }
  if (status != kRTOk && ErrorNumber != 0) return ErrorNumber;
  return status;
}
