/*
 * Turns the service and model reply into a catalogue and runs the dialog that picks one service
 * and model pair for a topic. parseServiceCatalogue walks the "data" array once, filling the
 * ordered service list and the model map keyed by service name side by side. catalogueFromResponse
 * parses only when the response reports success. runServiceModelChoice seeds the dialog with the
 * topic's current selection and calls storeServiceChoice only after an accepted dialog that names
 * both a service and a model.
 */
#include "ui/ServiceCatalogue.h"

#include "app/logging/LogStream.h"
#include "app/logging/Logger.h"
#include "chat/MChatUnit.h"
#include "services/ApiTypes.h"
#include "ui/ServiceModelDialog.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QMessageBox>
#include <QPointer>

#include <memory>

namespace {

// Any number, 0 included, is kept as it is; an absent, null, string or other non-number value
// gives -1, the same value ServiceEntry starts with.
double priceOrMissing(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : -1;
}

ModelEntry readModel(const QJsonObject &object)
{
    ModelEntry model;
    model.name = object.value(QLatin1String("name")).toString();
    model.showName = object.value(QLatin1String("showName")).toString();
    model.description = object.value(QLatin1String("description")).toString();
    const QJsonValue rate = object.value(QLatin1String("priceRate"));
    // Six significant digits, so 1.5 gives "1.5" and 2 gives "2"; an absent or non-number rate
    // gives "0".
    model.priceRate = QString::number(rate.isDouble() ? rate.toDouble() : 0.0, 'g', 6);
    model.isPainter = object.value(QLatin1String("isPainter")).toBool();
    model.isViewer = object.value(QLatin1String("isViewer")).toBool();
    model.withReason = object.value(QLatin1String("withReason")).toBool();
    return model;
}

} // namespace

ServiceCatalogue parseServiceCatalogue(const QJsonObject &reply)
{
    ServiceCatalogue catalogue;
    // toObject() of a non-object element is an object without members.
    for (const QJsonValue &element : reply.value(QLatin1String("data")).toArray()) {
        const QJsonObject object = element.toObject();
        ServiceEntry service;
        service.name = object.value(QLatin1String("name")).toString();
        service.description = object.value(QLatin1String("description")).toString();
        service.warning = object.value(QLatin1String("warning")).toString();
        service.basePromptPrice = priceOrMissing(object.value(QLatin1String("basePromptPrice")));
        service.baseCompletionPrice = priceOrMissing(object.value(QLatin1String("baseCompletionPrice")));
        catalogue.services.append(service);

        QList<ModelEntry> models;
        for (const QJsonValue &model : object.value(QLatin1String("modelInfos")).toArray())
            models.append(readModel(model.toObject()));
        // The list is inserted even when it is empty, so every service name read here has an entry
        // in the map.
        catalogue.modelsByService.insert(service.name, models);
    }
    return catalogue;
}

std::optional<ServiceCatalogue> catalogueFromResponse(const ApiResponse &response, Logger *logger)
{
    if (!response.success) {
        LogStream(logger, Logger::Error, QStringLiteral("获取服务模型失败: %1")).arg(response.message);
        // With a null parent the warning box is a top-level window, and the static call blocks
        // until it is closed.
        QMessageBox::warning(nullptr, QStringLiteral("错误"), QStringLiteral("获取服务模型列表失败"), QMessageBox::Ok);
        return std::nullopt;
    }
    return parseServiceCatalogue(response.data);
}

void storeServiceChoice(MChatUnit *topic, const QString &service, const ModelEntry &model)
{
    if (!topic)
        return;
    topic->setSelectedService(service);
    topic->setSelectedModel(model.name);
    topic->setSelectedModelShowName(model.showName);
    topic->setViewer(model.isViewer);
    topic->setPainter(model.isPainter);
}

bool runServiceModelChoice(const ServiceCatalogue &catalogue, MChatUnit *topic, Logger *logger, QWidget *parent)
{
    if (!topic)
        return false;
    // exec runs a nested event loop during which the topic can be destroyed, so the raw pointer is
    // only used before exec to seed the dialog.
    QPointer<MChatUnit> guardedTopic(topic);
    QPointer<ServiceModelDialog> dialog = new ServiceModelDialog(
        catalogue.services, catalogue.modelsByService, topic->selectedService(), topic->selectedModel(), parent);
    const int result = dialog->exec();
    // The dialog is parented to parent and can be deleted with it during exec; then nothing can be
    // read and nothing is stored.
    if (!dialog)
        return false;
    // Taking ownership here deletes the dialog on every return below, after the selection has been
    // read from it.
    const std::unique_ptr<ServiceModelDialog> owner(dialog.data());
    const QString service = dialog->selectedService();
    const ModelEntry model = dialog->selectedModel();
    // A cancelled dialog, an empty service or model name, or a topic destroyed during exec all
    // leave the topic unchanged.
    if (result != QDialog::Accepted || service.isEmpty() || model.name.isEmpty() || !guardedTopic)
        return false;
    storeServiceChoice(guardedTopic, service, model);
    LogStream(logger, Logger::Info, QStringLiteral("已选择服务: %1, 模型: %2")).arg(service).arg(model.name);
    return true;
}
