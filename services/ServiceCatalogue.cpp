/*
 * Turns the reply object of the service catalogue into lists of services and models. It reads
 * leniently and enforces the CatalogueLimits as it goes: a service or model whose name is too long
 * is dropped, long texts are cut, and reading stops at fixed counts. A Trimmer lives for one
 * parse; it holds the limits, counts each thing left out or cut, and then turns those counts into
 * notices. serviceCatalogueFromResponse only passes a successful response's data to
 * parseServiceCatalogue.
 */
#include "services/ServiceCatalogue.h"

#include "services/ApiTypes.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace {

// Only a JSON number passes through as it is. A missing member, null, or a string such as "1.5"
// all give -1.
double priceOrMissing(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : -1;
}

// Counts what the limits left out while a reply is read, and says it afterwards.
class Trimmer
{
public:
    explicit Trimmer(const CatalogueLimits &limits)
        : m_limits(limits)
    {}

    bool nameTooLong(const QString &name) const { return name.size() > m_limits.maxNameLength; }

    // Each call that really shortens a text counts once toward m_cutTexts. A text of at most
    // length code units is returned unchanged.
    QString cut(const QString &text, qsizetype length)
    {
        if (text.size() <= length)
            return text;
        ++m_cutTexts;
        // Never half of a character written as two code units.
        const qsizetype kept = length > 0 && text.at(length - 1).isHighSurrogate() ? length - 1 : length;
        return text.left(kept) + QStringLiteral("…");
    }
    QString cutShowName(const QString &text) { return cut(text, m_limits.maxShowNameLength); }
    QString cutText(const QString &text) { return cut(text, m_limits.maxTextLength); }

    int longServiceNames = 0;
    int longModelNames = 0;
    int crowdedServices = 0;
    bool modelsStopped = false;

    // The notices come in a fixed order. servicesInReply is the full size of "data", so the first
    // notice can report services that were never read.
    QStringList notices(qsizetype servicesInReply) const
    {
        QStringList said;
        if (servicesInReply > m_limits.maxServices) {
            said << QStringLiteral("服务目录共有 %1 个服务，只列出前 %2 个")
                        .arg(servicesInReply)
                        .arg(m_limits.maxServices);
        }
        if (longServiceNames > 0) {
            said << QStringLiteral("%1 个服务的名称超过 %2 字，未列出")
                        .arg(longServiceNames)
                        .arg(m_limits.maxNameLength);
        }
        if (crowdedServices > 0) {
            said << QStringLiteral("%1 个服务的模型超过 %2 个，只列出前 %2 个")
                        .arg(crowdedServices)
                        .arg(m_limits.maxModelsPerService);
        }
        if (modelsStopped)
            said << QStringLiteral("模型总数超过 %1 个，其余的未列出").arg(m_limits.maxModels);
        if (longModelNames > 0)
            said << QStringLiteral("%1 个模型的名称超过 %2 字，未列出").arg(longModelNames).arg(m_limits.maxNameLength);
        if (m_cutTexts > 0)
            said << QStringLiteral("%1 段过长的名称或说明已截短").arg(m_cutTexts);
        return said;
    }

private:
    // This is a reference, so the Trimmer must not outlive the limits it was given. In
    // parseServiceCatalogue both are locals of the same call.
    const CatalogueLimits &m_limits;
    int m_cutTexts = 0;
};

// A name that is too long is never cut, because a cut name would name nothing. The model is left
// out and counted instead. An empty or missing name is accepted.
std::optional<ModelEntry> readModel(const QJsonObject &object, Trimmer &trimmer)
{
    ModelEntry model;
    model.name = object.value(QLatin1String("name")).toString();
    if (trimmer.nameTooLong(model.name)) {
        ++trimmer.longModelNames;
        return std::nullopt;
    }
    model.showName = trimmer.cutShowName(object.value(QLatin1String("showName")).toString());
    model.description = trimmer.cutText(object.value(QLatin1String("description")).toString());
    const QJsonValue rate = object.value(QLatin1String("priceRate"));
    // Six significant digits are kept: 1.5 gives "1.5", 2 gives "2" and 0.1234567 gives
    // "0.123457". A non-number gives "0".
    model.priceRate = QString::number(rate.isDouble() ? rate.toDouble() : 0.0, 'g', 6);
    model.isPainter = object.value(QLatin1String("isPainter")).toBool();
    model.isViewer = object.value(QLatin1String("isViewer")).toBool();
    model.withReason = object.value(QLatin1String("withReason")).toBool();
    return model;
}

} // namespace

ServiceCatalogue parseServiceCatalogue(const QJsonObject &reply, const CatalogueLimits &limits)
{
    ServiceCatalogue catalogue;
    Trimmer trimmer(limits);
    const QJsonArray data = reply.value(QLatin1String("data")).toArray();
    // Elements past maxServices are never looked at. This also bounds the work a huge array can
    // cause.
    const qsizetype read = qMin(data.size(), limits.maxServices);
    qsizetype modelCount = 0;
    for (qsizetype i = 0; i < read; ++i) {
        // toObject() of a non-object element is an object without members.
        const QJsonObject object = data.at(i).toObject();
        ServiceEntry service;
        service.name = object.value(QLatin1String("name")).toString();
        if (trimmer.nameTooLong(service.name)) {
            ++trimmer.longServiceNames;
            // A skipped service gets no key in modelsByService, and its models do not count toward
            // maxModels.
            continue;
        }
        service.description = trimmer.cutText(object.value(QLatin1String("description")).toString());
        service.warning = trimmer.cutText(object.value(QLatin1String("warning")).toString());
        service.basePromptPrice = priceOrMissing(object.value(QLatin1String("basePromptPrice")));
        service.baseCompletionPrice = priceOrMissing(object.value(QLatin1String("baseCompletionPrice")));
        // The service is listed before its models are read. So a service whose models all fall out
        // still appears, with an empty list in the map.
        catalogue.services.append(service);

        const QJsonArray offered = object.value(QLatin1String("modelInfos")).toArray();
        if (offered.size() > limits.maxModelsPerService)
            ++trimmer.crowdedServices;
        QList<ModelEntry> models;
        for (qsizetype j = 0; j < qMin(offered.size(), limits.maxModelsPerService); ++j) {
            // maxModels is one budget across all services. With the defaults, 50 services of 200
            // models each use it up. Every later service still gets listed, but with an empty
            // model list.
            if (modelCount >= limits.maxModels) {
                trimmer.modelsStopped = true;
                break;
            }
            // The count covers every model tried, including those then dropped for a long name.
            // The budget therefore bounds work, not what is kept.
            ++modelCount;
            if (std::optional<ModelEntry> model = readModel(offered.at(j).toObject(), trimmer))
                models.append(*model);
        }
        // insert replaces any earlier entry, so with duplicate service names the later service's
        // models win.
        catalogue.modelsByService.insert(service.name, models);
    }
    catalogue.notices = trimmer.notices(data.size());
    return catalogue;
}

Platform::Result<ServiceCatalogue> serviceCatalogueFromResponse(const ApiResponse &response,
                                                                const CatalogueLimits &limits)
{
    // The failure built from the response is returned, and no catalogue is parsed.
    if (!response.success)
        return failureOf(response);
    return parseServiceCatalogue(response.data, limits);
}
