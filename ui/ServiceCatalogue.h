#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class Logger;
class MChatUnit;
class QWidget;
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
};

// Reads the reply object of "AI/v2/GetServiceModel" leniently: a missing or mistyped member reads
// as empty, false, 0 or -1, a non-object element as an object without members, and a reply
// without a "data" array as an empty catalogue.
ServiceCatalogue parseServiceCatalogue(const QJsonObject &reply);

// The catalogue of a finished request; after a failure the reason is logged, the person is told in
// a box ("获取服务模型列表失败") and there is no catalogue.
std::optional<ServiceCatalogue> catalogueFromResponse(const ApiResponse &response, Logger *logger);

// Writes the choice into the topic: service, model name, show name, viewer flag, painter flag.
void storeServiceChoice(MChatUnit *topic, const QString &service, const ModelEntry &model);

// Lets the person choose a service and a model for the topic in the service and model dialog and
// stores the choice when it names both. Returns whether a choice was stored.
bool runServiceModelChoice(const ServiceCatalogue &catalogue, MChatUnit *topic, Logger *logger, QWidget *parent);
