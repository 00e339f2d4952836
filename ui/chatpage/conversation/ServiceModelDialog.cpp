/*
 * Shows the services and the models of the chosen service in two tables, with a detail panel for
 * the chosen model, and keeps the chosen pair for the caller to read after exec(). The constructor
 * fills the service table, connects the tables' current-item signals and preselects the current
 * service and model. Choosing a service refills the model table and clears the choice. Choosing a
 * model fills the detail panel and enables confirm. A model row maps back to its entry by row
 * index in m_modelsByService[m_selectedService], so the model table is filled in that list's
 * order. Under kNarrowBelow of parent width, fitToScreen rebuilds the layout as one scrolling page
 * whose tables are exactly as high as their rows.
 */
#include "ui/chatpage/conversation/ServiceModelDialog.h"

#include "ui_ServiceModelDialog.h"

#include "chat/TextFormat.h"
#include "ui/common/DialogSizing.h"
#include "ui/chatpage/conversation/ModelAbilities.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Height of every table row, set in setUpTable and summed through rowHeight in tableContentHeight.
constexpr int kRowHeight = 42;
// Parent width in pixels under which the dialog switches to the stacked narrow layout.
constexpr int kNarrowBelow = 900;
// The narrow dialog's floor, for a window smaller than any usable dialog.
constexpr int kNarrowMinimumWidth = 240;
constexpr int kNarrowMinimumHeight = 320;

// Sets the widget's "role" dynamic property, which a style sheet can select on.
void setRole(QWidget *widget, const char *role)
{
    widget->setProperty("role", QLatin1String(role));
}

void setUpTable(QTableWidget *table)
{
    QHeaderView *header = table->horizontalHeader();
    // Column 0 takes the spare width, and column 1 (model count or price) is as wide as its
    // content.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    // Every row as high as the others: no row is measured.
    QHeaderView *rows = table->verticalHeader();
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();
}

// Falls back to the internal name when the service gave no show name.
QString shownName(const ModelEntry &model)
{
    return model.showName.isEmpty() ? model.name : model.showName;
}

} // namespace

ServiceModelDialog::ServiceModelDialog(QList<ServiceEntry> services,
                                       const QMap<QString, QList<ModelEntry>> &modelsByService,
                                       const QString &currentService, const QString &currentModel, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ServiceModelDialog>())
    , m_modelsByService(modelsByService)
{
    m_ui->setupUi(this);
    setRole(m_ui->detailName, "detailName");
    setRole(m_ui->emptyDetail, "muted");
    setRole(m_ui->summaryLabel, "muted");
    setRole(m_ui->catalogueNotice, "muted");
    setUpTable(m_ui->svcTable);
    setUpTable(m_ui->mdlTable);
    // What a model does beyond text, beside its price.
    m_ui->mdlTable->setColumnCount(3);
    m_ui->mdlTable->setHorizontalHeaderItem(2, new QTableWidgetItem(QStringLiteral("能力")));
    m_ui->mdlTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_detailAbilities = new QLabel(m_ui->detailContent);
    m_detailAbilities->setObjectName(QStringLiteral("detailAbilities"));
    m_detailAbilities->setWordWrap(true);
    m_detailAbilities->hide();
    // Placed right after the price label in the detail layout.
    m_ui->detailContentLay->insertWidget(m_ui->detailContentLay->indexOf(m_ui->detailPrice) + 1, m_detailAbilities);
    m_ui->detailContentLay->setAlignment(Qt::AlignTop);
    // Names and descriptions come from the service: never read as markup.
    for (QLabel *label : {m_ui->detailName, m_ui->detailPrice, m_ui->detailDesc, m_ui->summaryLabel})
        label->setTextFormat(Qt::PlainText);

    auto *priceNote = new QLabel(tr("非绘图模型价格为标准价的倍数，绘图模型按张计价（元/张）；免费模型不消耗积分。"
                                    "消耗按实际用量计算，以积分为单位。"),
                                 this);
    priceNote->setObjectName(QStringLiteral("priceNote"));
    priceNote->setWordWrap(true);
    m_ui->mainLayout->insertWidget(1, priceNote);

    // A missing parent, or one of zero width, keeps the wide layout. A 600-pixel parent gives the
    // narrow one.
    if (parent && parent->width() >= 1 && parent->width() < kNarrowBelow) {
        m_narrow = true;
        fitToScreen();
    }

    // Base prices must be in place before the preselection below. Its setCurrentCell fills the
    // model table through onServiceSelected, which calls priceText for each row.
    for (const ServiceEntry &service : services)
        m_basePrices.insert(service.name, service.basePromptPrice);
    fillServiceTable(services);

    // Connected after the first fill, so filling the service table selects nothing by itself.
    connect(m_ui->svcTable, &QTableWidget::currentItemChanged, this, &ServiceModelDialog::onServiceSelected);
    connect(m_ui->mdlTable, &QTableWidget::currentItemChanged, this,
            [this](QTableWidgetItem *item) { onModelSelected(item); });
    connect(m_ui->confirmBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Row 0 is the fallback when the current service is empty or not listed.
    int serviceRow = 0;
    for (int row = 0; row < m_ui->svcTable->rowCount(); ++row) {
        if (!currentService.isEmpty() && m_ui->svcTable->item(row, 0)->text() == currentService) {
            serviceRow = row;
            break;
        }
    }
    // setCurrentCell fires currentItemChanged, so onServiceSelected has filled the model table
    // before the model search below reads it. An empty table selects nothing.
    if (m_ui->svcTable->rowCount() > 0)
        m_ui->svcTable->setCurrentCell(serviceRow, 0);

    if (!currentModel.isEmpty()) {
        for (int row = 0; row < m_ui->mdlTable->rowCount(); ++row) {
            // Rows are matched by the model name kept as user data, not by the shown name, which
            // can differ.
            if (m_ui->mdlTable->item(row, 0)->data(Qt::UserRole).toString() == currentModel) {
                m_ui->mdlTable->setCurrentCell(row, 0);
                break;
            }
        }
    }
}

ServiceModelDialog::~ServiceModelDialog() = default;

void ServiceModelDialog::showNotices(const QStringList &notices)
{
    m_ui->catalogueNotice->setText(notices.join(QLatin1Char('\n')));
    m_ui->catalogueNotice->setVisible(!notices.isEmpty());
}

// The rows are made at once and then filled, instead of one insertion, and one layout of the
// table, per row.
void ServiceModelDialog::fillTable(QTableWidget *table, const QList<TableRow> &rows)
{
    // Painting is off while rows are replaced. setRowCount(0) first drops every old item, so no
    // stale row survives a shorter list.
    table->setUpdatesEnabled(false);
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        auto *first = new QTableWidgetItem(rows.at(row).shown);
        first->setData(Qt::UserRole, rows.at(row).name);
        table->setItem(row, 0, first);
        table->setItem(row, 1, new QTableWidgetItem(rows.at(row).second));
        if (table->columnCount() > 2)
            table->setItem(row, 2, new QTableWidgetItem(rows.at(row).third));
    }
    table->setUpdatesEnabled(true);
    // In the narrow layout the tables do not scroll, so their heights must follow the new row
    // count.
    if (m_narrow)
        fixTableHeights();
}

void ServiceModelDialog::fillServiceTable(const QList<ServiceEntry> &services)
{
    QList<TableRow> rows;
    rows.reserve(services.size());
    for (const ServiceEntry &service : services) {
        const auto models = m_modelsByService.constFind(service.name);
        // A service with no entry in the model map shows a count of 0.
        const int count = models == m_modelsByService.cend() ? 0 : int(models->size());
        rows.append({service.name, service.name, QString::number(count), QString()});
    }
    fillTable(m_ui->svcTable, rows);
}

void ServiceModelDialog::fillModelTable(const QList<ModelEntry> &models)
{
    QList<TableRow> rows;
    rows.reserve(models.size());
    for (const ModelEntry &model : models)
        rows.append({shownName(model), model.name, priceText(model), modelAbilityMarks(model).join(QLatin1Char(' '))});
    fillTable(m_ui->mdlTable, rows);
}

void ServiceModelDialog::onServiceSelected(QTableWidgetItem *item, QTableWidgetItem *previous)
{
    if (!item)
        return;
    // Another cell of the row already chosen keeps the model that was chosen with it.
    if (previous && previous->row() == item->row())
        return;
    // The current item may be in column 1, so the name is read from column 0 of the same row.
    m_selectedService = m_ui->svcTable->item(item->row(), 0)->data(Qt::UserRole).toString();
    // The old model belongs to another service, so the choice and the confirm button are reset
    // until a model is picked.
    m_selectedModel = ModelEntry();
    m_ui->confirmBtn->setEnabled(false);
    m_ui->summaryLabel->setText(QStringLiteral("已选服务: %1").arg(m_selectedService));
    m_ui->detailName->hide();
    m_ui->detailPrice->hide();
    m_ui->detailDesc->hide();
    m_detailAbilities->hide();
    // An unlisted service gives an empty list, so the model table is emptied and the "no models"
    // text is shown.
    const QList<ModelEntry> models = m_modelsByService.value(m_selectedService);
    m_ui->emptyDetail->setText(models.isEmpty() ? QStringLiteral("该服务没有可选的模型")
                                                : QStringLiteral("请选择一个模型"));
    m_ui->emptyDetail->show();
    fillModelTable(models);
}

void ServiceModelDialog::onModelSelected(QTableWidgetItem *item)
{
    if (!item)
        return;
    const int row = item->row();
    const QList<ModelEntry> models = m_modelsByService.value(m_selectedService);
    // The row indexes the selected service's model list, and a row outside it is ignored.
    if (row < 0 || row >= models.size())
        return;
    m_selectedModel = models.at(row);
    m_ui->confirmBtn->setEnabled(true);
    m_ui->summaryLabel->setText(
        QStringLiteral("已选服务: %1  已选模型: %2").arg(m_selectedService, shownName(m_selectedModel)));
    showModelDetail(m_selectedModel);
}

void ServiceModelDialog::showModelDetail(const ModelEntry &model)
{
    m_ui->detailName->setText(shownName(model));
    m_ui->detailName->show();
    m_ui->detailPrice->setText(QStringLiteral("价格: %1").arg(priceText(model)));
    m_ui->detailPrice->show();
    m_ui->detailDesc->setText(QStringLiteral("简介: ") + model.description);
    m_ui->detailDesc->show();
    const QStringList marks = modelAbilityMarks(model);
    m_detailAbilities->setText(QStringLiteral("能力: ") +
                               (marks.isEmpty() ? QStringLiteral("仅文字") : marks.join(QStringLiteral("、"))));
    m_detailAbilities->show();
    m_ui->emptyDetail->hide();
}

QString ServiceModelDialog::priceText(const ModelEntry &model) const
{
    // The value is -1 when the service has no base price. base > 0 then tells formatModelPrice
    // that no usable base exists, as it does for a base of 0.
    const double base = m_basePrices.value(m_selectedService, -1);
    bool hasPrice = false;
    const double price = parseDouble(model.priceRate, &hasPrice);
    return formatModelPrice(price, hasPrice, base, base > 0, model.isPainter);
}

void ServiceModelDialog::fixTableHeights()
{
    for (QTableWidget *table : {m_ui->svcTable, m_ui->mdlTable})
        table->setFixedHeight(tableContentHeight(table));
}

int ServiceModelDialog::tableContentHeight(const QTableWidget *table)
{
    const QHeaderView *header = table->horizontalHeader();
    // The header may not be laid out yet, so its size hint is used when larger than its height.
    int height = std::max(header->sizeHint().height(), header->height());
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    // The frame is counted on both sides, plus 4 spare pixels. A 30-pixel header, three 42-pixel
    // rows and a 1-pixel frame give 30+126+2+4=162, and any result under 120 is raised to 120.
    height += 2 * table->frameWidth() + 4;
    return std::max(height, 120);
}

void ServiceModelDialog::fitToScreen()
{
    // Inside the window it opens over, as far as the window is on the screen.
    const QRect area = windowArea(parentWidget());
    fitDialogToArea(this, area, area.width(), area.height(), kNarrowMinimumWidth, kNarrowMinimumHeight);
    // The layout's minimum is lifted so the dialog can be smaller than it asks, and the size is
    // then raised to at least 240 by 320.
    setMinimumSize(0, 0);
    resize(std::max(kNarrowMinimumWidth, width()), std::max(kNarrowMinimumHeight, height()));

    // The three columns become one page that scrolls as a whole.
    while (QLayoutItem *item = m_ui->colsLayout->takeAt(0))
        delete item;
    m_ui->mainLayout->removeItem(m_ui->colsLayout);
    delete m_ui->colsLayout;
    // Nulled so no later code reaches the deleted layout through m_ui.
    m_ui->colsLayout = nullptr;

    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("narrowScrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(12);
    pageLayout->addWidget(m_ui->svcPanel);
    pageLayout->addWidget(m_ui->mdlPanel);
    pageLayout->addWidget(m_ui->detailPanel);
    scrollArea->setWidget(page);
    // Stretch 1 gives the page the spare height of the main layout.
    m_ui->mainLayout->insertWidget(0, scrollArea, 1);
    // Touch dragging scrolls the whole page.
    QScroller::grabGesture(scrollArea->viewport(), QScroller::TouchGesture);

    for (QTableWidget *table : {m_ui->svcTable, m_ui->mdlTable}) {
        // The tables neither scroll nor shrink, because the page scrolls instead, so each is
        // exactly as high as its rows.
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        table->setFixedHeight(tableContentHeight(table));
    }
    m_ui->summaryLabel->setWordWrap(true);
    m_ui->summaryLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_ui->confirmBtn->setMinimumHeight(40);
    m_ui->cancelBtn->setMinimumHeight(40);
}
