#pragma once

#include <QStringList>

struct ModelEntry;

// The short marks of what a model can do beyond text, in a fixed order: 识图 (reads images),
// 绘画 (paints), 推理 (reasons). Empty for a text-only model.
QStringList modelAbilityMarks(const ModelEntry &model);
