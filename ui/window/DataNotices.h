#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

// Tells the person about trouble with the files that hold their data: a chat data file that could
// not be loaded, a link in its place that was moved aside, and saves that fail. A box never blocks
// the code that reported the trouble, what arrives while the window is hidden waits until it is
// shown, and a notice that arrives while a box of the same kind is open joins that box. The stores
// report a failing save only once until a save succeeds again, so a disk that stays full gives one
// box, not one per change.
class DataNotices : public QObject
{
    Q_OBJECT
public:
    explicit DataNotices(QWidget *window);

    void chatDataDamaged(const QString &dataPath, const QString &keptCopy);
    // A link in place of the store's file or folder pointed elsewhere and was moved aside.
    void linkSetAside(const QString &link, const QString &target, const QString &aside);
    void chatSaveFailed(const QString &dataPath);
    void settingsSaveFailed(const QString &configPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Notice
    {
        QString title;
        QString text;
    };

    void tell(const Notice &notice);
    void showPending();
    void show(const Notice &notice);

    QWidget *m_window = nullptr;
    QList<Notice> m_pending;
    QPointer<QMessageBox> m_openBox;
};
