/*
 * Each report becomes a titled notice and goes to tell. tell shows the notice at once while the
 * window is visible and queues it otherwise. The window's Show event, caught by the event filter,
 * schedules the queue for the next turn. show either appends the text to the open box with the
 * same title or opens a new window-modal box that deletes itself on close. The box is held by a
 * QPointer, so a closed box is never reused. The title doubles as the kind: the error title picks
 * the warning icon.
 */
#include "ui/window/DataNotices.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {
const QString kErrorTitle = QStringLiteral("错误");
const QString kNoticeTitle = QStringLiteral("提示");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

DataNotices::DataNotices(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

void DataNotices::chatDataDamaged(const QString &dataPath, const QString &keptCopy)
{
    // An empty keptCopy means no copy could be saved, and that is told as an error; otherwise the
    // notice names the copy's path.
    if (keptCopy.isEmpty()) {
        tell({kErrorTitle, QStringLiteral("聊天数据文件已损坏，无法读取，也无法为它另存备份：\n%1\n"
                                          "为免覆盖其中的对话，本次运行不会保存聊天数据。"
                                          "请检查该文件夹的权限和磁盘空间后重新启动。")
                               .arg(shown(dataPath))});
        return;
    }
    tell({kNoticeTitle, QStringLiteral("聊天数据文件已损坏，无法读取，因此话题列表是空的。\n"
                                       "原文件已原样保留为：\n%1\n新的对话会保存到新的数据文件中。")
                            .arg(shown(keptCopy))});
}

void DataNotices::linkSetAside(const QString &link, const QString &target, const QString &aside)
{
    // A link named backups is taken for the backup folder and any other name for the data. This
    // choice picks the noun and the closing sentence.
    const bool folder = QFileInfo(link).fileName() == QLatin1String("backups");
    tell(
        {kNoticeTitle, QStringLiteral("数据文件夹中的 %1 是一个链接，指向：\n%2\n它指向的不是本程序的%3（可能已不存在，"
                                      "或是其他文件、文件夹、设备、其他用户的文件）。\n为免改动它，链接已移至：\n%4\n"
                                      "它指向的内容保持原样，没有任何改动。%5")
                           .arg(QFileInfo(link).fileName(), shown(target),
                                folder ? QStringLiteral("备份文件夹") : QStringLiteral("数据"), shown(aside),
                                folder ? QStringLiteral("新的每日备份保存在：\n%1").arg(shown(link))
                                       : QStringLiteral("新的数据保存在：\n%1").arg(shown(link)))});
}

void DataNotices::chatSaveFailed(const QString &dataPath)
{
    tell({kErrorTitle, QStringLiteral("聊天数据无法保存到：\n%1\n"
                                      "最近的修改暂时只在内存中，下次修改时会再次尝试保存；"
                                      "在保存成功之前退出程序，这些修改会丢失。请检查磁盘空间和文件夹权限。")
                           .arg(shown(dataPath))});
}

void DataNotices::settingsSaveFailed(const QString &configPath)
{
    tell({kErrorTitle, QStringLiteral("设置无法保存到：\n%1\n"
                                      "新的设置在本次运行中仍然有效，下次修改时会再次尝试保存；"
                                      "在保存成功之前退出程序，这些设置会丢失。请检查磁盘空间和文件夹权限。")
                           .arg(shown(configPath))});
}

bool DataNotices::eventFilter(QObject *watched, QEvent *event)
{
    // Only a Show of the window with notices queued schedules them. Because the timer is bound to
    // this object, it is dropped if the object is deleted first.
    if (watched == m_window && event->type() == QEvent::Show && !m_pending.isEmpty())
        QTimer::singleShot(0, this, &DataNotices::showPending); // once the window is on screen
    return QObject::eventFilter(watched, event);
}

void DataNotices::tell(const Notice &notice)
{
    if (m_window->isVisible())
        show(notice);
    else
        m_pending.append(notice);
}

void DataNotices::showPending()
{
    // The window may be hidden again before this deferred call runs. Then the queue stays until
    // the next Show.
    if (!m_window->isVisible())
        return;
    // Queued notices with the same title end up in one box: the first opens it and the rest join
    // it.
    const QList<Notice> pending = std::exchange(m_pending, {});
    for (const Notice &notice : pending)
        show(notice);
}

void DataNotices::show(const Notice &notice)
{
    // m_openBox is null once the box has closed and deleted itself. A new box of another title
    // replaces the remembered one, so only the newest box takes joining notices.
    if (m_openBox && m_openBox->isVisible() && m_openBox->windowTitle() == notice.title) {
        m_openBox->setText(m_openBox->text() + QStringLiteral("\n\n") + notice.text);
        return;
    }
    auto *box = new QMessageBox(notice.title == kErrorTitle ? QMessageBox::Warning : QMessageBox::Information,
                                notice.title, notice.text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open(); // window-modal, without a nested event loop in the caller
    m_openBox = box;
}
