#pragma once

#include "platform/Result.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct ApiResponse;

// One service of the catalogue. The base prices are -1 when the reply gives no number.
struct ServiceEntry
{
    QString name;
    QString description;
    QString warning;
    double basePromptPrice = -1;
    double baseCompletionPrice = -1;
};

// One model of a service. The price factor is kept as text ("1.5", "0").
struct ModelEntry
{
    QString name;
    QString showName;
    QString description;
    QString priceRate;
    bool isPainter = false;
    bool isViewer = false;
    bool withReason = false;
};

// The services in reply order and each service's models by its name. Two services of the same
// name both stay in the list; the map keeps the models of the later one.
struct ServiceCatalogue
{
    QList<ServiceEntry> services;
    QMap<QString, QList<ModelEntry>> modelsByService;
    // What was left out or cut of the reply, one sentence each, for the log and the person.
    QStringList notices;
};

// How much of a reply the catalogue keeps. A service offers a few dozen services of a few dozen
// models each; these bounds leave ample room above that, while a broken or hostile reply can
// neither fill memory nor a dialog that must open at once.
struct CatalogueLimits
{
    // Only the first elements of "data" are read.
    qsizetype maxServices = 1000;
    qsizetype maxModelsPerService = 200;
    qsizetype maxModels = 10000;
    // A name is what the choice stores and sends back, so a cut one would name nothing: a
    // service or model with a longer name is left out.
    qsizetype maxNameLength = 200;
    // Shown texts are cut to these lengths, with "…" after them.
    qsizetype maxShowNameLength = 200;
    qsizetype maxTextLength = 500;
};

// Reads the reply object of "AI/v2/GetServiceModel" leniently: a missing or mistyped member reads
// as empty, false, 0 or -1, a non-object element as an object without members, and a reply
// without a "data" array as an empty catalogue. What goes beyond the limits is left out or cut
// and told in the notices.
ServiceCatalogue parseServiceCatalogue(const QJsonObject &reply, const CatalogueLimits &limits = CatalogueLimits());

// The catalogue read from a finished catalogue request (ApiClient::fetchServiceCatalogue). After a
// failure there is no catalogue and the message says why (the service's or the client's own, as in
// ApiResponse).
Platform::Result<ServiceCatalogue> serviceCatalogueFromResponse(const ApiResponse &response,
                                                                const CatalogueLimits &limits = CatalogueLimits());
