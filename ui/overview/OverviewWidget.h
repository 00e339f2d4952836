#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class AppSettings;
class ChatManager;
class Logger;
class MChatUnit;
class PinnedFirstTopics;
class QGroupBox;
class QModelIndex;
class TopicPinButton;

namespace Ui {
class OverviewWidget;
}

namespace ToolkitUI {
class ChoiceViewContract;
}

// Page 1 of the main window: creating a topic, a grid of topic tiles with rename and delete, and the
// global settings. The tiles show the store's topic model and follow its changes. Works on the topics
// only by GUID, so a tile or a selection never outlives its topic.
class OverviewWidget : public QWidget
{
    Q_OBJECT
public:
    OverviewWidget(Logger *logger, AppSettings *settings, ChatManager *chatManager, QWidget *parent = nullptr);
    ~OverviewWidget() override;

    // Lays out the tile grid again, every tile made anew from the topic model.
    void refreshTopics();
    // Makes the create tab current with an empty, focused name edit.
    void showCreateTab();
    void setAccountName(const QString &name);

    // Columns of the tile grid for a page width.
    static int columnCountForWidth(int width);

signals:
    void chatCreated(MChatUnit *unit);
    void logoutRequested();
    // A double click on a topic's tile.
    void topicOpened(MChatUnit *unit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpEffortChoice();
    void connectControls();
    void followTopics();
    QGroupBox *createTile(const QModelIndex &index);
    void dropTile(QGroupBox *tile);
    void placeTiles();
    void addTiles(int first, int last);
    void removeTiles(int first, int last);
    void remakeTiles(int first, int last, const QList<int> &roles);
    void markSelectedTiles();
    void updateTopicButtons();
    MChatUnit *selectedTopic() const;

    void createTopic();
    void renameSelectedTopic();
    void deleteSelectedTopic();
    void applyTheme(bool dark);

    std::unique_ptr<Ui::OverviewWidget> m_ui;
    // The services outlive the page: the window is destroyed before them.
    Logger *m_logger = nullptr;
    AppSettings *m_settings = nullptr;
    ChatManager *m_chatManager = nullptr;
    ToolkitUI::ChoiceViewContract *m_effortChoice = nullptr;
    TopicPinButton *m_pinButton = nullptr;
    PinnedFirstTopics *m_topics = nullptr;
    // One tile per row of m_topics, in its order.
    QList<QGroupBox *> m_tiles;
    QString m_selectedGuid;
    int m_columns = 3;
};
