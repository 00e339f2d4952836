#pragma once

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/ui/FakeViews.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/chatpage/conversation/ConversationWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>

#include <memory>

// A conversation tab with fake views inside a main window (for its status bar), its services wired
// to an in-process stand-in. The tab sits in a plain host, so a test sets its size directly.
struct ConversationFixture
{
    ConversationFixture()
    {
        window.setCentralWidget(host);
        window.resize(1300, 800);
        widget = new ConversationWidget(&logger, &services.settings, services.client.get(), &store, host);
        widget->resize(1010, 600);
        window.show();
    }

    template<typename T> T *child(const char *name) const { return widget->findChild<T *>(QLatin1String(name)); }
    QCheckBox *check(const char *name) const { return child<QCheckBox>(name); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QString status() const { return window.statusBar()->currentMessage(); }

    // A topic with records "问题i" / "回答i" / "思考i"; its caches hold the last of them, as after
    // the last answer.
    MChatUnit *topic(const QString &title, int records = 0)
    {
        MChatUnit *unit = store.createChatUnit(title);
        for (int i = 1; i <= records; ++i) {
            auto *record = new MessageRecord(QStringLiteral("rec-%1-%2").arg(title).arg(i), QString(),
                                             QStringLiteral("回答%1").arg(i), QStringLiteral("思考%1").arg(i), {},
                                             {{QStringLiteral("Text"), QStringLiteral("问题%1").arg(i)}}, unit);
            unit->addRecord(record);
            unit->setAskCache(QStringLiteral("<p>问题%1</p>").arg(i));
            unit->setAnswerCache(record->Answer);
        }
        return unit;
    }

    Logger logger;
    ServiceFixture services{&logger};
    ChatManager store{&logger};
    FakeViewScope views;
    QMainWindow window;
    QWidget *host = new QWidget;
    ConversationWidget *widget = nullptr;
};
