#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

class Logger;
class MChatUnit;
class QIODevice;

// Owns every topic and keeps them all in one file, "mChatData.json", in the application-data
// folder. A save replaces the file whole or not at all; a file that cannot be loaded is kept.
class ChatManager : public QObject
{
    Q_OBJECT
public:
    explicit ChatManager(Logger *logger, QObject *parent = nullptr);
    ~ChatManager() override;

    QList<MChatUnit *> chatUnits() const { return m_units; }
    MChatUnit *findChatUnit(const QString &guid) const;
    MChatUnit *createChatUnit(const QString &title);
    bool deleteChatUnit(const QString &guid);
    void renameChatUnit(const QString &guid, const QString &title);

    QString currentChatUnitGUID() const { return m_currentChatUnitGUID; }
    void setCurrentChatUnitGUID(const QString &guid);
    void updateChatUnit(MChatUnit *unit);

    // True when the file was replaced; on failure the previous file is left as it was.
    bool saveData();
    void loadData();
    QString dataFilePath() const { return m_dataFilePath; }

    QString exportChatUnitJson(const QString &guid) const;
    MChatUnit *importChatUnit(const QString &json);

    // The bytes of the data file for the topics in memory.
    QByteArray dataBytes() const;
    // Writes dataBytes() to an open device, checking every write. The save goes through here.
    bool writeData(QIODevice *device, QString *error = nullptr) const;

    // The suffix of the copy kept of a data file that could not be loaded, before its time stamp.
    static QString damagedCopyMarker() { return QStringLiteral(".damaged-"); }

signals:
    void chatUnitCreated(MChatUnit *unit);
    void chatUnitDeleted(QString guid);
    void chatUnitChanged(MChatUnit *unit);
    void dataLoaded();
    // The data file could not be loaded. keptCopy is where it was kept aside; empty when no copy
    // could be made, in which case the file stays in place and saving is refused.
    void dataDamaged(const QString &keptCopy);
    // A save failed after the previous one succeeded; the topics stay in memory and the next
    // change tries again. reason is the system's.
    void saveFailed(const QString &reason);

private:
    void deleteAllUnits();
    void preserveDamagedFile(const QString &reason);
    QString findIdenticalDamagedCopy() const;
    void backUpOlderLayout(const QJsonArray &units);
    void removeSaveLeftovers();

    Logger *m_logger = nullptr;
    QList<MChatUnit *> m_units;
    QString m_currentChatUnitGUID;
    QString m_dataFilePath;
    // Set while a data file that could not be loaded is still in place and could not be kept
    // aside: saving would destroy it.
    bool m_saveBlocked = false;
    bool m_saveFailing = false;
};
