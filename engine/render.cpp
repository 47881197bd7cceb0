/*
 * Turns each target into one run of nodes for the HTML writer. The action stretches the run, held
 * in the generation context, while the target's records pass; the render call starts the writer at
 * the run's first node and afterwards clears that node. The cleared node is the sign that no run
 * is open, so the next target can begin its own and a render without a run does nothing.
 */
#include "engine/render.h"

#include "store/altercontext.h"
#include "engine/actions.h"
#include "engine/pabhelpers.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/xmlgen.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "platform/notesdb.h"

namespace {

XMLGen_Info* GenerationContext(const AlterContext_Info* context) {
  if (context == nullptr || context->chunk == nullptr || context->chunk->State == nullptr) return nullptr;
  return context->chunk->State->GenContext;
}

}  // namespace

RTStatus ApplyRenderAction(AlterActionStep* /*step*/, AlterContext_Info* context) {
  XMLGen_Info* gen = GenerationContext(context);
  if (gen == nullptr || context->currentNode == nullptr) return kRTOk;
  if (gen->RenderFirstNode == nullptr) gen->RenderFirstNode = context->currentNode;
  gen->RangeEndRecord = context->currentNode;
  return kRTOk;
}

RTStatus RenderTargetToHTML(AlterContext_Info* context) {
  XMLGen_Info* gen = GenerationContext(context);
  if (gen == nullptr || gen->RenderFirstNode == nullptr) return kRTOk;
  gen->CurrentRecord = gen->RenderFirstNode;

  RTStatus status = kRTOk;
  if ((gen->StyleFlags & StyleFlags::ConsolidatePABIDS) != 0) status = FindDuplicatePABDefinitions(context, gen);
  // The writer goes on whatever the read of the replica identity answers: without it, links to the
  // item's own database are written without their replica.
  const TavloRTItem* item = context->writer.Item;
  if (item != nullptr && item->Database != 0) plat::DbGetReplicaId(item->Database, &gen->ReplicaInfo);

  const uint16_t mode = context->renderWithExtraDefinition != 0 ? kXMLRenderOnly : kXMLRenderAndFinish;
  const RTStatus rendered = PrXMLStr(gen, 0, 0, mode);
  gen->RecordsRendered = 1;
  gen->RenderFirstNode = nullptr;
  // A failed pairing does not hold back the writer, yet its status is the one returned.
  return status != kRTOk ? status : rendered;
}
