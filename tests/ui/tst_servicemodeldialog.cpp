/*
 * Tests ServiceModelDialog on its own: its fixed texts and table setup, a wide or narrow layout
 * chosen by the parent's width, how a given service and model are preselected, price and ability
 * texts, choosing by mouse, catalogue notices, plain-text display of catalogue strings, and the
 * values read back after exec. The Dialog helper builds the dialog over sampleCatalogue() unless
 * given another catalogue. It then looks up each widget once by object name, so these object names
 * form part of what is tested. Many expected values (services 甲, 乙, 丙, 丁 and 空, their models and
 * prices) come from the sample catalogue.
 */
#include "tests/support/DialogDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/CatalogueFixture.h"
#include "ui/chatpage/conversation/ServiceModelDialog.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScroller>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The dialog over the sample catalogue with its widgets found by their object names.
struct Dialog
{
    // Members are initialised in declaration order, and dialog is declared first. Every lookup
    // below therefore runs on a dialog that already exists. Moving dialog below the pointers would
    // make the lookups dereference an empty pointer.
    explicit Dialog(const QString &service = QString(), const QString &model = QString(), QWidget *parent = nullptr,
                    const ServiceCatalogue &catalogue = sampleCatalogue())
        : dialog(std::make_unique<ServiceModelDialog>(catalogue.services, catalogue.modelsByService, service, model,
                                                      parent))
        , services(table("svcTable"))
        , models(table("mdlTable"))
        , confirm(button("confirmBtn"))
        , cancel(button("cancelBtn"))
        , summary(label("summaryLabel"))
        , name(label("detailName"))
        , price(label("detailPrice"))
        , description(label("detailDesc"))
        , empty(label("emptyDetail"))
    {}

    // findChild returns null when no child has that name, and the tests then dereference the
    // result, so a renamed widget makes the test crash rather than fail.
    QTableWidget *table(const char *objectName) const
    {
        return dialog->findChild<QTableWidget *>(QLatin1String(objectName));
    }
    QPushButton *button(const char *objectName) const
    {
        return dialog->findChild<QPushButton *>(QLatin1String(objectName));
    }
    QLabel *label(const char *objectName) const { return dialog->findChild<QLabel *>(QLatin1String(objectName)); }

    // Collects one column's text from top to bottom. Every cell in that column must hold an item.
    QStringList column(const QTableWidget *table, int column) const
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, column)->text();
        return texts;
    }

    // Clicks a cell as a person would (the dialog must be shown).
    void click(QTableWidget *table, int row, int column) const
    {
        // The cell's rectangle and the click position are in viewport coordinates, so the click
        // goes to the viewport and not to the table.
        const QRect cell = table->visualItemRect(table->item(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    // What the detail pane shows: the visible labels' texts.
    QStringList detail() const
    {
        QStringList shown;
        for (const QLabel *label : {name, price, description, empty}) {
            // isVisibleTo is measured against the dialog, so this works on a dialog that was never
            // shown. The result lists visible labels in the fixed order name, price, description,
            // empty.
            if (label->isVisibleTo(dialog.get()))
                shown << label->text();
        }
        return shown;
    }

    // Owns the dialog. The widget pointers below belong to it and stay valid only while it lives.
    std::unique_ptr<ServiceModelDialog> dialog;
    QTableWidget *services;
    QTableWidget *models;
    QPushButton *confirm;
    QPushButton *cancel;
    QLabel *summary;
    QLabel *name;
    QLabel *price;
    QLabel *description;
    QLabel *empty;
};

// The primary screen's usable area, which caps the size expected for a narrow dialog.
QSize availableSize()
{
    return QGuiApplication::primaryScreen()->availableGeometry().size();
}

} // namespace

class TestServiceModelDialog : public QObject
{
    Q_OBJECT

private slots:
    void formTextsAndTables()
    {
        Dialog d;
        QCOMPARE(d.dialog->objectName(), QStringLiteral("ServiceModelDialog"));
        QCOMPARE(d.dialog->windowTitle(), QStringLiteral("选择服务与模型"));
        QCOMPARE(d.label("svcHeader")->text(), QStringLiteral("<b>选择服务</b>"));
        QCOMPARE(d.label("mdlHeader")->text(), QStringLiteral("<b>选择模型</b>"));
        QCOMPARE(d.label("detailHeader")->text(), QStringLiteral("<b>模型详情</b>"));
        QCOMPARE(d.confirm->text(), QStringLiteral("确认选择"));
        QCOMPARE(d.cancel->text(), QStringLiteral("取消"));
        QCOMPARE(d.name->property("role").toString(), QStringLiteral("detailName"));
        QCOMPARE(d.empty->property("role").toString(), QStringLiteral("muted"));
        QCOMPARE(d.summary->property("role").toString(), QStringLiteral("muted"));
        QVERIFY(d.label("priceNote")->wordWrap());
        QVERIFY(d.label("priceNote")->text().startsWith(QStringLiteral("非绘图模型价格为标准价的倍数")));

        QCOMPARE(d.services->columnCount(), 2);
        QCOMPARE(d.models->columnCount(), 3);
        QCOMPARE(d.models->horizontalHeaderItem(2)->text(), QStringLiteral("能力"));
        for (QTableWidget *table : {d.services, d.models}) {
            QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
            QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
            QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
            QVERIFY(!table->showGrid());
            QVERIFY(!table->verticalHeader()->isVisible());
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::ResizeToContents);
            // Row height 42 applies to both tables, so row 0 must exist. With no service given, 甲
            // is preselected and its three models fill the model table.
            QCOMPARE(table->rowHeight(0), 42);
        }
        QCOMPARE(d.services->horizontalHeaderItem(0)->text(), QStringLiteral("服务信息"));
        QCOMPARE(d.services->horizontalHeaderItem(1)->text(), QStringLiteral("模型数量"));
        QCOMPARE(d.models->horizontalHeaderItem(0)->text(), QStringLiteral("模型信息"));
        QCOMPARE(d.models->horizontalHeaderItem(1)->text(), QStringLiteral("价格"));

        // Services by name and model count (0 for a service the map does not hold); models by
        // their shown name (the name when it is empty) with the name as user data.
        QCOMPARE(d.column(d.services, 0), QStringList({"甲", "乙", "丙", "丁", "空"}));
        // 空 has no entry in modelsByService, so its count reads 0.
        QCOMPARE(d.column(d.services, 1), QStringList({"3", "1", "1", "1", "0"}));
        QCOMPARE(d.services->item(1, 0)->data(Qt::UserRole).toString(), QStringLiteral("乙"));
        QCOMPARE(d.column(d.models, 0), QStringList({"模型A", "b-model", "画师"}));
        // Column 0 shows the model's show name, while UserRole keeps the name used to match and
        // store. b-model has no show name, so its name is shown.
        QCOMPARE(d.models->item(1, 0)->data(Qt::UserRole).toString(), QStringLiteral("b-model"));
    }

    void shapeByParentWidth_data()
    {
        // The boundary is 900: a parent 1 to 899 pixels wide makes the dialog narrow, while a
        // parent 900 or wider, 0 wide, or missing makes it wide.
        QTest::addColumn<int>("parentWidth"); // -1: no parent
        QTest::addColumn<bool>("narrow");
        QTest::addRow("no parent") << -1 << false;
        QTest::addRow("parent of width 0") << 0 << false;
        QTest::addRow("1 pixel") << 1 << true;
        QTest::addRow("899 pixels") << 899 << true;
        QTest::addRow("900 pixels") << 900 << false;
        QTest::addRow("1200 pixels") << 1200 << false;
    }

    void shapeByParentWidth()
    {
        QFETCH(int, parentWidth);
        QFETCH(bool, narrow);
        QWidget parent;
        if (parentWidth >= 0) {
            // Checks the resize took effect, because a width the widget refuses would test the
            // wrong case.
            parent.resize(parentWidth, 700);
            QCOMPARE(parent.width(), parentWidth);
        }
        Dialog d(QString(), QString(), parentWidth >= 0 ? &parent : nullptr);
        QCOMPARE(d.dialog->isNarrow(), narrow);

        auto *mainLayout = qobject_cast<QVBoxLayout *>(d.dialog->layout());
        QVERIFY(mainLayout);
        QCOMPARE(mainLayout->count(), 3);
        QCOMPARE(mainLayout->itemAt(1)->widget(), d.label("priceNote"));
        QCOMPARE(mainLayout->itemAt(2)->widget()->objectName(), QStringLiteral("bottomBar"));
        auto *scrollArea = qobject_cast<QScrollArea *>(mainLayout->itemAt(0)->widget());
        // Wide: the panels sit directly in the dialog, which has a minimum size of 900 by 560, and
        // tables scroll as needed.
        if (!narrow) {
            QVERIFY(!scrollArea);
            QCOMPARE(d.dialog->minimumSize(), QSize(900, 560));
            QCOMPARE(d.dialog->findChild<QWidget *>(QStringLiteral("svcPanel"))->parentWidget(), d.dialog.get());
            QCOMPARE(d.services->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            return;
        }

        // Narrow: the three panels stacked in one scrolling page, inside the window.
        QVERIFY(scrollArea);
        QVERIFY(scrollArea->widgetResizable());
        QCOMPARE(scrollArea->frameShape(), QFrame::NoFrame);
        QCOMPARE(scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(mainLayout->stretch(0), 1);
        QVERIFY(QScroller::hasScroller(scrollArea->viewport()));
        const QLayout *page = scrollArea->widget()->layout();
        QCOMPARE(page->count(), 3);
        QCOMPARE(page->itemAt(0)->widget()->objectName(), QStringLiteral("svcPanel"));
        QCOMPARE(page->itemAt(1)->widget()->objectName(), QStringLiteral("mdlPanel"));
        QCOMPARE(page->itemAt(2)->widget()->objectName(), QStringLiteral("detailPanel"));
        QCOMPARE(page->spacing(), 12);
        QCOMPARE(d.dialog->minimumSize(), QSize(0, 0));
        const QSize screen = availableSize();
        // Worked example: a parent 899 wide and 700 high on a 1920 by 1040 usable screen gives
        // max(240, 899−16) = 883 by max(320, 700−24) = 676. A parent 1 pixel wide gives max(240,
        // −15) = 240.
        QCOMPARE(d.dialog->size(), QSize(std::max(240, std::min(screen.width(), parentWidth) - 16),
                                         std::max(320, std::min(screen.height(), 700) - 24)));
        // Only a parent at least 256 pixels wide can contain the dialog, because the 240-pixel
        // floor plus the 16-pixel margin would not fit inside a narrower one.
        if (parentWidth >= 240 + 16)
            QVERIFY(QRect(parent.mapToGlobal(QPoint(0, 0)), parent.size()).contains(d.dialog->geometry()));
        for (QTableWidget *table : {d.services, d.models}) {
            QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(table->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
            // In the narrow layout the tables never scroll on their own: each table's height is
            // fixed to its rows, and the page scrolls instead.
            QCOMPARE(table->minimumHeight(), table->maximumHeight());
        }
        // Five service rows make the table taller than the 120-pixel floor: it shows every row.
        const int header =
            std::max(d.services->horizontalHeader()->sizeHint().height(), d.services->horizontalHeader()->height());
        // E.g. with a 30-pixel header and a 1-pixel frame: 30 + 5·42 + 2 + 4 = 246. The header
        // height is taken as the larger of its hint and its actual height.
        QCOMPARE(d.services->height(), header + 5 * 42 + 2 * d.services->frameWidth() + 4);
        QVERIFY(d.summary->wordWrap());
        QCOMPARE(d.confirm->minimumHeight(), 40);
        QCOMPARE(d.cancel->minimumHeight(), 40);
    }

    void narrowTableFollowsItsRows()
    {
        QWidget parent;
        parent.resize(600, 700);
        // 空 has no models, so the model table sits at its 120-pixel floor.
        Dialog d(QStringLiteral("空"), QString(), &parent);
        QVERIFY(d.dialog->isNarrow());
        QCOMPARE(d.models->rowCount(), 0);
        QCOMPARE(d.models->height(), 120);

        d.services->setCurrentCell(0, 0); // 甲, three models
        QCOMPARE(d.models->rowCount(), 3);
        // Choosing 甲 refills the model table, and its fixed height grows to fit three rows plus
        // the header.
        QVERIFY(d.models->height() > 3 * 42);

        // With an empty catalogue, both tables keep the 120-pixel floor.
        Dialog none(QString(), QString(), &parent, ServiceCatalogue());
        QCOMPARE(none.services->height(), 120);
        QCOMPARE(none.models->height(), 120);
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("serviceRow");
        QTest::addColumn<QString>("chosenModel"); // empty: none
        QTest::addColumn<QString>("summary");

        // Rules shown by these rows. An empty or unknown service falls back to the first row. A
        // model is matched by name only within the chosen service, never by its show name. The
        // summary joins the parts with two spaces and shows the model's show name, or its name
        // when it has none.
        QTest::addRow("nothing chosen yet") << ""
                                            << "" << 0 << ""
                                            << "已选服务: 甲";
        QTest::addRow("service and model") << "乙"
                                           << "c" << 1 << "c"
                                           << "已选服务: 乙  已选模型: 模型C";
        QTest::addRow("model by name, shown by name") << "甲"
                                                      << "b-model" << 0 << "b-model"
                                                      << "已选服务: 甲  已选模型: b-model";
        // The unknown service falls back to 甲, and model a is still found there.
        QTest::addRow("unknown service: first row") << "无此服务"
                                                    << "a" << 0 << "a"
                                                    << "已选服务: 甲  已选模型: 模型A";
        // 乙 has no model named a, so no model is chosen and confirming stays disabled.
        QTest::addRow("model of another service") << "乙"
                                                  << "a" << 1 << ""
                                                  << "已选服务: 乙";
        QTest::addRow("model matched by name only") << "甲"
                                                    << "模型A" << 0 << ""
                                                    << "已选服务: 甲";
        QTest::addRow("service without models") << "空"
                                                << "" << 4 << ""
                                                << "已选服务: 空";
    }

    void preselection()
    {
        QFETCH(QString, service);
        QFETCH(QString, model);
        QFETCH(int, serviceRow);
        QFETCH(QString, chosenModel);
        QFETCH(QString, summary);

        Dialog d(service, model);
        QCOMPARE(d.services->currentRow(), serviceRow);
        QCOMPARE(d.dialog->selectedService(), d.services->item(serviceRow, 0)->text());
        QCOMPARE(d.dialog->selectedModel().name, chosenModel);
        // The confirm button is enabled exactly when a model is chosen.
        QCOMPARE(d.confirm->isEnabled(), !chosenModel.isEmpty());
        QCOMPARE(d.summary->text(), summary);
        // With a service chosen the pane asks for a model, or says that the service has none.
        if (chosenModel.isEmpty())
            QCOMPARE(d.detail(), QStringList{d.models->rowCount() > 0 ? QStringLiteral("请选择一个模型")
                                                                      : QStringLiteral("该服务没有可选的模型")});
        else
            QCOMPARE(d.detail().size(), 3);
    }

    void priceTexts_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("price");
        // Cases as the row names give them: a model's rate over its service's base becomes a
        // multiplier (0.3/0.2 → 1.5x, 0.5/0.25 → 2.0x, 1/3 → 0.33x). A rate of 0 reads 免费, a
        // painter is priced per image, and a service without a base shows "-".
        QTest::addRow("0.3 over 0.2") << "甲"
                                      << "a"
                                      << "1.5x";
        QTest::addRow("rate 0 is free") << "甲"
                                        << "b-model"
                                        << "免费";
        QTest::addRow("painter per image") << "甲"
                                           << "p"
                                           << "0.20元/张";
        QTest::addRow("0.5 over 0.25 keeps one zero") << "乙"
                                                      << "c"
                                                      << "2.0x";
        QTest::addRow("1 over 3") << "丙"
                                  << "d"
                                  << "0.33x";
        QTest::addRow("service without base") << "丁"
                                              << "e"
                                              << "-";
    }

    void priceTexts()
    {
        QFETCH(QString, service);
        QFETCH(QString, model);
        QFETCH(QString, price);
        Dialog d(service, model);
        // The price column of the preselected row and the detail label must agree, apart from the
        // label's "价格: " prefix.
        QCOMPARE(d.models->item(d.models->currentRow(), 1)->text(), price);
        QCOMPARE(d.price->text(), QStringLiteral("价格: ") + price);
    }

    void choosingByClicks()
    {
        Dialog d;
        // The mouse clicks need a laid-out, exposed window.
        d.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
        QCOMPARE(d.dialog->selectedService(), QStringLiteral("甲"));
        QVERIFY(!d.confirm->isEnabled());

        // Clicking the price column selects the whole row, because tables select by rows.
        d.click(d.models, 0, 1);
        QVERIFY(d.confirm->isEnabled());
        QCOMPARE(d.summary->text(), QStringLiteral("已选服务: 甲  已选模型: 模型A"));
        QCOMPARE(d.detail(), QStringList({"模型A", "价格: 1.5x", "简介: A的简介"}));

        d.click(d.models, 1, 0);
        QCOMPARE(d.dialog->selectedModel().name, QStringLiteral("b-model"));
        QCOMPARE(d.detail(), QStringList({"b-model", "价格: 免费", "简介: 免费的"}));

        // Another cell of the chosen service's row keeps the model.
        d.click(d.services, 0, 1);
        QCOMPARE(d.dialog->selectedModel().name, QStringLiteral("b-model"));
        QVERIFY(d.confirm->isEnabled());

        // Another service goes back to a service without a model.
        d.click(d.services, 2, 0);
        QCOMPARE(d.dialog->selectedService(), QStringLiteral("丙"));
        QCOMPARE(d.dialog->selectedModel().name, QString());
        QVERIFY(!d.confirm->isEnabled());
        QCOMPARE(d.summary->text(), QStringLiteral("已选服务: 丙"));
        QCOMPARE(d.detail(), QStringList{QStringLiteral("请选择一个模型")});
        QCOMPARE(d.column(d.models, 0), QStringList{QStringLiteral("模型D")});
        QCOMPARE(d.column(d.models, 1), QStringList{QStringLiteral("0.33x")});
    }

    // Column 2 holds short ability marks separated by spaces. The detail pane joins them with 、
    // and says 仅文字 when a model has none.
    void modelsShowWhatTheyCanDo_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("detail");
        QTest::addRow("reads images and reasons") << 0 << "识图 推理"
                                                  << "能力: 识图、推理";
        QTest::addRow("text only") << 1 << ""
                                   << "能力: 仅文字";
        QTest::addRow("paints") << 2 << "绘画"
                                << "能力: 绘画";
    }

    void modelsShowWhatTheyCanDo()
    {
        QFETCH(int, row);
        QFETCH(QString, marks);
        QFETCH(QString, detail);
        Dialog d(QStringLiteral("甲"));
        QCOMPARE(d.models->item(row, 2)->text(), marks);
        d.models->setCurrentCell(row, 0);
        auto *abilities = d.label("detailAbilities");
        QVERIFY(abilities->isVisibleTo(d.dialog.get()));
        QCOMPARE(abilities->text(), detail);
        // Another service hides the detail again.
        d.services->setCurrentCell(1, 0);
        QVERIFY(!abilities->isVisibleTo(d.dialog.get()));
    }

    void emptyCatalogue()
    {
        // With no rows at all, the given service and model are ignored, and the pane asks for a
        // service first.
        Dialog d(QStringLiteral("甲"), QStringLiteral("a"), nullptr, ServiceCatalogue());
        QCOMPARE(d.services->rowCount(), 0);
        QCOMPARE(d.models->rowCount(), 0);
        QCOMPARE(d.summary->text(), QStringLiteral("请选择服务及模型"));
        QVERIFY(!d.confirm->isEnabled());
        QCOMPARE(d.detail(), QStringList{QStringLiteral("请先选择一个服务")});
        QCOMPARE(d.dialog->selectedService(), QString());
    }

    void noticesShowUnderTheServices()
    {
        Dialog d;
        QLabel *notice = d.label("catalogueNotice");
        QVERIFY(notice->isHidden());
        QCOMPARE(notice->parentWidget()->objectName(), QStringLiteral("svcPanel"));
        // Notices are joined with newlines and shown as plain text, so "<b>" appears literally. An
        // empty list hides the label again.
        d.dialog->showNotices({QStringLiteral("<b>一</b>"), QStringLiteral("二")});
        QVERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), QStringLiteral("<b>一</b>\n二"));
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QVERIFY(notice->wordWrap());
        QCOMPARE(notice->property("role").toString(), QStringLiteral("muted"));
        d.dialog->showNotices({});
        QVERIFY(notice->isHidden());
    }

    // A catalogue as large as its limits allow: rows of items in tables, no widget per row.
    void largestCatalogueFillsTheTables()
    {
        const CatalogueLimits limits;
        ServiceCatalogue catalogue;
        // Spreads the model limit evenly, so the total number of models stays within maxModels.
        const qsizetype perService = limits.maxModels / limits.maxServices;
        for (int i = 0; i < limits.maxServices; ++i) {
            const QString name = QStringLiteral("服务 %1").arg(i);
            catalogue.services.append({name, QString(), QString(), 1, 1});
            QList<ModelEntry> models;
            for (int j = 0; j < perService; ++j)
                models.append(
                    {QStringLiteral("m%1").arg(j), QString(), QString(), QStringLiteral("1"), false, false, false});
            catalogue.modelsByService.insert(name, models);
        }
        const QString last = catalogue.services.last().name;
        // Preselects the last service and its model m3, so lookups must reach the end of a full
        // table.
        Dialog d(last, QStringLiteral("m3"), nullptr, catalogue);
        QCOMPARE(d.services->rowCount(), limits.maxServices);
        QCOMPARE(d.services->currentRow(), limits.maxServices - 1);
        QCOMPARE(d.models->rowCount(), perService);
        QCOMPARE(d.dialog->selectedModel().name, QStringLiteral("m3"));
        for (int row : {0, int(limits.maxServices) - 1})
            QCOMPARE(d.services->rowHeight(row), 42);
        // The full catalogue dialog has exactly as many child widgets as the sample one. Rows are
        // therefore table items and not widgets, whatever the catalogue's size.
        QCOMPARE(d.dialog->findChildren<QWidget *>().size(), Dialog().dialog->findChildren<QWidget *>().size());
    }

    void serviceTextsStayPlain()
    {
        ServiceCatalogue catalogue;
        catalogue.services = {{QStringLiteral("<i>服务</i>"), QString(), QString(), 1, 1}};
        catalogue.modelsByService.insert(
            QStringLiteral("<i>服务</i>"),
            {{QStringLiteral("m"), QStringLiteral("<b>粗</b>"), QStringLiteral("<img src=\"file:///x.png\">"),
              QStringLiteral("1"), false, false, false}});
        // No service is given, so the only service is preselected and model m is found in it.
        Dialog d(QString(), QStringLiteral("m"), nullptr, catalogue);
        // Catalogue strings may hold markup, so every label displays them as plain text.
        QCOMPARE(d.summary->text(), QStringLiteral("已选服务: <i>服务</i>  已选模型: <b>粗</b>"));
        QCOMPARE(d.name->text(), QStringLiteral("<b>粗</b>"));
        QCOMPARE(d.description->text(), QStringLiteral("简介: <img src=\"file:///x.png\">"));
        for (const QLabel *label : {d.summary, d.name, d.price, d.description})
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void resultAfterExec_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addRow("confirmed") << true;
        QTest::addRow("cancelled") << false;
    }

    void resultAfterExec()
    {
        QFETCH(bool, confirm);
        Dialog d(QStringLiteral("甲"));
        TestSupport::DialogDriver driver;
        // exec blocks until the handler, run when the dialog is shown, closes it. The handler
        // picks model row 0 of 甲 and then confirms or cancels.
        driver.queueHandler([&](QDialog *shown) {
            QCOMPARE(shown, d.dialog.get());
            d.models->setCurrentCell(0, 0);
            (confirm ? d.confirm : d.cancel)->click();
        });
        const int result = d.dialog->exec();
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(result, confirm ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // All seven fields come back.
        const ModelEntry model = d.dialog->selectedModel();
        QCOMPARE(d.dialog->selectedService(), QStringLiteral("甲"));
        QCOMPARE(model.name, QStringLiteral("a"));
        QCOMPARE(model.showName, QStringLiteral("模型A"));
        QCOMPARE(model.description, QStringLiteral("A的简介"));
        QCOMPARE(model.priceRate, QStringLiteral("0.3"));
        QVERIFY(!model.isPainter);
        QVERIFY(model.isViewer);
        QVERIFY(model.withReason);
    }
};

QM_TEST_MAIN(TestServiceModelDialog)
#include "tst_servicemodeldialog.moc"
