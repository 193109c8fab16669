// The vertex stages, one per shader row (in the rows' table order): each transforms the
// indexed vertices of stream 0 (BatchVertex records) by the pipeline's transform into
// clip space, writes the row's interpolants, queues the vertex numbers and flushes.
#pragma once
#include <cstdint>

#include "gl/vertex_batch.h"
#include "gl/vertex_pipeline.h"
#include "swr/shader_table.h"

void VertexStage_TexColInt(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_TexCol(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_TexInt(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_Tex(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_ColInt(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_Col(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_Int(VertexPipeline* p, uint32_t count, const uint32_t* indices);
void VertexStage_White(VertexPipeline* p, uint32_t count, const uint32_t* indices);

extern const VertexStageFn VertexStageOfRow[swr::kShaderRowCount];

// The per-vertex work of a row: clip position (w = 1), then u, v / r, g, b / intensity
// as the row has them. The intensity is 31 x (0.5 + 0.5 n.L) in 16.16.
void TransformVertex(int row, const FixedMatrix& m, const int32_t light[3],
                     const BatchVertex& s, PipelineVertex* o);
