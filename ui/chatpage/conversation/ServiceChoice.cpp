/*
 * Turns a finished catalogue request into a catalogue or nothing, and runs the service and model
 * dialog for a topic. A failed result is logged and warned about before any dialog opens.
 * runServiceModelChoice builds a modal ServiceModelDialog from a catalogue. Only when the person
 * accepts, and both a service and a model are named, does it call storeServiceChoice to write the
 * pair into the topic.
 */
#include "ui/chatpage/conversation/ServiceChoice.h"

#include "chat/MChatUnit.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "ui/chatpage/conversation/ServiceModelDialog.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

std::optional<ServiceCatalogue> catalogueFromResult(const Platform::Result<ServiceCatalogue> &result, Logger *logger)
{
    if (!result) {
        LogStream(logger, Logger::Error, QStringLiteral("获取服务模型失败: %1")).arg(result.failure().message);
        QMessageBox::warning(nullptr, QStringLiteral("错误"), QStringLiteral("获取服务模型列表失败"), QMessageBox::Ok);
        return std::nullopt;
    }
    const ServiceCatalogue &catalogue = result.value();
    for (const QString &notice : std::as_const(catalogue.notices))
        LogStream(logger, Logger::Warning, QStringLiteral("服务目录过大: %1")).arg(notice);
    return catalogue;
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
    // The topic can be deleted while exec() runs its own event loop, and this guard lets the check
    // after it see that.
    QPointer<MChatUnit> guardedTopic(topic);
    QPointer<ServiceModelDialog> dialog = new ServiceModelDialog(
        catalogue.services, catalogue.modelsByService, topic->selectedService(), topic->selectedModel(), parent);
    dialog->showNotices(catalogue.notices);
    const int result = dialog->exec();
    // The parent can be destroyed during exec() and take the dialog with it, so a null guard ends
    // the function here.
    if (!dialog)
        return false;
    // From here the dialog is deleted when the function returns, whichever return is taken, after
    // its choice has been read.
    const std::unique_ptr<ServiceModelDialog> owner(dialog.data());
    const QString service = dialog->selectedService();
    const ModelEntry model = dialog->selectedModel();
    if (result != QDialog::Accepted || service.isEmpty() || model.name.isEmpty() || !guardedTopic)
        return false;
    storeServiceChoice(guardedTopic, service, model);
    LogStream(logger, Logger::Info, QStringLiteral("已选择服务: %1, 模型: %2")).arg(service).arg(model.name);
    return true;
}
