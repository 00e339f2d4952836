/*
 * Handles a settings file that AppSettings refused. setAside keeps the bad file beside its path,
 * writes defaults in its place, and records each step's outcome in the returned value. message()
 * and linkMessage() read that value to word the start-up notice. Every early return leaves ok
 * false. When nothing could be kept, copyPath is also empty, and the messages use these two fields
 * to choose between starting on defaults and telling the person that the client must stop.
 */
#include "services/ConfigRecovery.h"

#include "framework/ConfigError.h"
#include "platform/PrivateFiles.h"
#include "platform/ProfileLinks.h"
#include "services/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ConfigRecovery ConfigRecovery::setAside(const QString &path, const Framework::ConfigError &error, const QDateTime &now)
{
    ConfigRecovery result;
    result.code = QString::fromStdString(error.code());
    result.reason = QString::fromUtf8(error.what());

    // Path is set before any step that can fail, so every message can name the file.
    result.path = path;

    // A link is moved aside itself: what it points at is neither copied nor written.
    if (Platform::ProfileLinks::isLink(path)) {
        // Only this branch sets linkTarget, and message() uses it to choose the link wording.
        result.linkTarget = Platform::ProfileLinks::linkText(path);
        const Platform::Result<QString> movedLink = Platform::ProfileLinks::moveAside(path, now);
        if (!movedLink) {
            result.failure = movedLink.failure().detail;
            return result;
        }
        result.moved = true;
        result.copyPath = movedLink.value();
    } else {
        const QString aside = asideName(path, now);
        // Only once the copy is safely in place may the original be replaced by the defaults. A file
        // too large to be settings is moved instead: that takes neither time nor disk space, whatever
        // its size, and the file is kept just the same.
        QFile original(path);
        // Only a size error moves the file; every other code copies it, so the original stays in
        // place until the defaults overwrite it.
        const bool moving = result.code == QLatin1String("E_CONFIG_SIZE");
        // On failure copyPath stays empty and ok stays false, so message() reports that no backup
        // could be made.
        if (!(moving ? original.rename(aside) : original.copy(aside))) {
            result.failure = original.errorString();
            return result;
        }
        result.moved = moving;
        Platform::PrivateFiles::restrictFile(aside);
        result.copyPath = aside;
    }
    // Defaults are written only after the broken content is kept. ok reflects this write alone.
    const Platform::Result<void> saved = AppSettings::saveToFile(AppSettingsData(), path);
    result.ok = saved.ok();
    if (!saved)
        result.failure = saved.failure().detail;
    return result;
}

QString ConfigRecovery::asideName(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    // For example, "/dir/config.json" gives "/dir/config.broken-<stamp>.json". completeBaseName
    // drops only the last suffix, so "a.b.json" gives "a.b.broken-<stamp>.json".
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".broken-") +
                         now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A path without a suffix gets no trailing dot.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = stem + suffix;
    // When the name is taken, "-2", "-3" and so on are tried until one is free.
    for (int n = 2; QFile::exists(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n) + suffix;
    return candidate;
}

QString ConfigRecovery::title()
{
    return QStringLiteral("提示");
}

QString ConfigRecovery::linkMessage() const
{
    // E_CONFIG_LINK means the target is not a regular file of this user. Any other code means the
    // target's content was rejected.
    const QString found =
        code == QLatin1String("E_CONFIG_LINK")
            ? QStringLiteral("它指向的不是你自己的普通文件（可能已不存在，或是文件夹、设备、其他用户的文件）。")
            : QStringLiteral("它指向的文件不是有效的配置文件。");
    const QString what = QStringLiteral("配置文件 %1 是一个链接，指向：%2\n")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(linkTarget)) +
                         found;
    // An empty copyPath here means the link itself could not be moved.
    if (copyPath.isEmpty())
        return what + QStringLiteral("\n无法把这个链接移开（文件夹不可写），为免改动它指向的文件，程序将退出。"
                                     "\n请检查文件夹 %1 的权限后重新启动。")
                          .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    const QString kept = QStringLiteral("\n为免改动它指向的文件，链接已移至：%1\n它指向的文件保持原样，没有任何改动。")
                             .arg(QDir::toNativeSeparators(copyPath));
    // ok implies the link was moved, because every failed move returns before the defaults are
    // written.
    if (ok)
        return what + kept + QStringLiteral("\n本次以默认设置启动，设置将保存在新的配置文件中，请重新设置。");
    return what + kept +
           QStringLiteral("\n但无法写入默认设置，程序将退出。\n请检查该文件夹的权限和磁盘空间后重新启动。");
}

QString ConfigRecovery::problem() const
{
    if (code == QLatin1String("E_CONFIG_IO"))
        return QStringLiteral("配置文件无法打开。");
    if (code == QLatin1String("E_CONFIG_SIZE"))
        return QStringLiteral("配置文件过大（超过 %1 MB，正常的配置文件只有几百字节），不是有效的配置文件。")
            .arg(AppSettings::kMaxFileSize / (1024 * 1024));
    if (code == QLatin1String("E_CONFIG_TYPE"))
        return QStringLiteral("配置文件中有设置项缺失或类型不正确。");
    // E_CONFIG_PARSE and any unlisted code share the parse wording.
    return QStringLiteral("配置文件已损坏，无法解析（内容不是有效的 JSON，或嵌套过深）。");
}

QString ConfigRecovery::message() const
{
    if (!linkTarget.isNull())
        return linkMessage();
    const QString what = problem() + QStringLiteral("\n文件：%1").arg(QDir::toNativeSeparators(path));
    const QString kept = moved ? QStringLiteral("原文件已移至：%1").arg(QDir::toNativeSeparators(copyPath))
                               : QStringLiteral("原文件已备份到：%1").arg(QDir::toNativeSeparators(copyPath));
    // ok implies a kept copy, since each failed copy returns before ok is set.
    if (ok)
        return what + QLatin1Char('\n') + kept + QStringLiteral("\n本次以默认设置启动，请重新设置。");
    // Reached only when the copy or move itself failed.
    if (copyPath.isEmpty())
        return what + QStringLiteral("\n无法在文件夹 %1 中保存它的备份（文件夹不可写或磁盘已满），"
                                     "为免丢失其中的设置，程序将退出。\n请检查该文件夹的权限和磁盘空间后重新启动。")
                          .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    // The copy was kept but the defaults could not be written.
    return what + QLatin1Char('\n') + kept +
           QStringLiteral("，但无法写入默认设置，程序将退出。\n请检查该文件夹的权限和磁盘空间后重新启动。");
}
