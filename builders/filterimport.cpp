// A file converted by an editor import filter and copied in: the road of AppendImportFile's filter
// import and of a file hotspot's "UseGraphic=" picture.
#include <cstdio>

#include "builders/builders.h"
#include "store/altercontext.h"
#include "store/editorfilter.h"
#include "store/rtitem.h"

RTStatus CopyFilteredFile(const char* path, const EditorFilter_Info& filter, AlterContext_Info* context) {
  if (path == nullptr || context == nullptr || context->session == nullptr || context->writer.Item == nullptr)
    return kRTBadArgument;
  TavloRTItem* item = context->writer.Item;
  FilterRun_Info run;
  run.Path = path;
  run.CDName = item->ImportExportFile != nullptr ? item->ImportExportFile : "default.cd";
  run.Filter = &filter;
  run.RewrapImages = item->ImportNativeImages != 0;
  RTStatus status = RunImportFilter(context->session, &run);
  if (status != kRTOk) return status;
  status = CopyCompositeBuffer(run.CDPath, context);
  if (status == kRTOk || run.Temporary) std::remove(run.CDPath);
  return status;
}
