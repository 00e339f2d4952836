/*
 * Builds a model's ability marks, one per flag set, in viewer, painter, reasoning order.
 */
#include "ui/chatpage/conversation/ModelAbilities.h"

#include "services/ServiceCatalogue.h"

QStringList modelAbilityMarks(const ModelEntry &model)
{
    QStringList marks;
    if (model.isViewer)
        marks << QStringLiteral("识图");
    if (model.isPainter)
        marks << QStringLiteral("绘画");
    if (model.withReason)
        marks << QStringLiteral("推理");
    return marks;
}
