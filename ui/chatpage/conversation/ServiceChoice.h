#pragma once

#include "services/ServiceCatalogue.h"

#include <QString>

#include <optional>

class Logger;
class MChatUnit;
class QWidget;

// The catalogue of a finished request, its notices logged; after a failure the reason is logged,
// the person is told in a box ("获取服务模型列表失败") and there is no catalogue.
std::optional<ServiceCatalogue> catalogueFromResult(const Platform::Result<ServiceCatalogue> &result, Logger *logger);

// Writes the choice into the topic: service, model name, show name, viewer flag, painter flag.
void storeServiceChoice(MChatUnit *topic, const QString &service, const ModelEntry &model);

// Lets the person choose a service and a model for the topic in the service and model dialog, which
// also shows the catalogue's notices, and stores the choice when it names both. Returns whether a
// choice was stored.
bool runServiceModelChoice(const ServiceCatalogue &catalogue, MChatUnit *topic, Logger *logger, QWidget *parent);
