#pragma once

#include "services/ServiceCatalogue.h"

// A catalogue whose prices give every form of the price text: 1.5x, 免费 and 0.20元/张 under 甲
// (base 0.2), 2.0x under 乙 (base 0.25), 0.33x under 丙 (base 3), "-" under 丁 (no base) and a
// service without models.
inline ServiceCatalogue sampleCatalogue()
{
    ServiceCatalogue catalogue;
    catalogue.services = {
        {QStringLiteral("甲"), QStringLiteral("甲的说明"), QStringLiteral("甲的警告"), 0.2, 0.6},
        {QStringLiteral("乙"), QString(), QString(), 0.25, -1},
        {QStringLiteral("丙"), QString(), QString(), 3, 3},
        {QStringLiteral("丁"), QString(), QString(), -1, -1},
        {QStringLiteral("空"), QString(), QString(), 1, 1},
    };
    catalogue.modelsByService.insert(
        QStringLiteral("甲"),
        {{QStringLiteral("a"), QStringLiteral("模型A"), QStringLiteral("A的简介"), QStringLiteral("0.3"), false, true,
          true},
         {QStringLiteral("b-model"), QString(), QStringLiteral("免费的"), QStringLiteral("0"), false, false, false},
         {QStringLiteral("p"), QStringLiteral("画师"), QStringLiteral("画图"), QStringLiteral("0.2"), true, false,
          false}});
    catalogue.modelsByService.insert(QStringLiteral("乙"), {{QStringLiteral("c"), QStringLiteral("模型C"), QString(),
                                                             QStringLiteral("0.5"), false, false, false}});
    catalogue.modelsByService.insert(QStringLiteral("丙"), {{QStringLiteral("d"), QStringLiteral("模型D"), QString(),
                                                             QStringLiteral("1"), false, false, false}});
    catalogue.modelsByService.insert(QStringLiteral("丁"), {{QStringLiteral("e"), QStringLiteral("模型E"), QString(),
                                                             QStringLiteral("1"), false, false, false}});
    return catalogue;
}
