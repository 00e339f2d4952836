#pragma once

#include "services/ServiceCatalogue.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace Ui {
class ServiceModelDialog;
}

// Picks one service and one of its models. Shows, selects and hands back; talks to no service.
// Below 900 pixels of parent width the three panels are stacked in one scrolling page.
class ServiceModelDialog : public QDialog
{
    Q_OBJECT
public:
    ServiceModelDialog(QList<ServiceEntry> services, const QMap<QString, QList<ModelEntry>> &modelsByService,
                       const QString &currentService, const QString &currentModel, QWidget *parent = nullptr);
    ~ServiceModelDialog() override;

    // The choice, meaningful after exec() returned Accepted.
    QString selectedService() const { return m_selectedService; }
    ModelEntry selectedModel() const { return m_selectedModel; }

    bool isNarrow() const { return m_narrow; }
    // What the catalogue left out, shown under the services; nothing when empty.
    void showNotices(const QStringList &notices);

private:
    struct TableRow
    {
        QString shown;
        // Kept as the row's user data.
        QString name;
        QString second;
        // The model table's ability marks.
        QString third;
    };
    void fillTable(QTableWidget *table, const QList<TableRow> &rows);
    void fillServiceTable(const QList<ServiceEntry> &services);
    void fillModelTable(const QList<ModelEntry> &models);
    void onServiceSelected(QTableWidgetItem *item, QTableWidgetItem *previous);
    void onModelSelected(QTableWidgetItem *item);
    void showModelDetail(const ModelEntry &model);
    QString priceText(const ModelEntry &model) const;
    void fixTableHeights();
    void fitToScreen();
    static int tableContentHeight(const QTableWidget *table);

    std::unique_ptr<Ui::ServiceModelDialog> m_ui;
    QMap<QString, QList<ModelEntry>> m_modelsByService;
    bool m_narrow = false;
    QHash<QString, double> m_basePrices;
    QLabel *m_detailAbilities = nullptr;
    QString m_selectedService;
    ModelEntry m_selectedModel;
};
