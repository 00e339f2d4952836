#include "services/ConfigRecovery.h"

#include "framework/ConfigError.h"
#include "platform/PrivateFiles.h"
#include "services/AppSettings.h"

#include <QFile>
#include <QFileInfo>

ConfigRecovery ConfigRecovery::setAside(const QString &path, const Framework::ConfigError &error, const QDateTime &now)
{
    ConfigRecovery result;
    result.code = QString::fromStdString(error.code());
    result.reason = QString::fromUtf8(error.what());

    const QString aside = asideName(path, now);
    // Only once the copy is safely in place may the original be replaced by the defaults.
    if (!QFile::copy(path, aside))
        return result;
    Platform::PrivateFiles::restrictFile(aside);
    result.copyPath = aside;
    result.ok = AppSettings::saveToFile(AppSettingsData(), path);
    return result;
}

QString ConfigRecovery::asideName(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".broken-") +
                         now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = stem + suffix;
    for (int n = 2; QFile::exists(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n) + suffix;
    return candidate;
}

QString ConfigRecovery::title()
{
    return QStringLiteral("提示");
}

QString ConfigRecovery::message() const
{
    if (!ok)
        return QStringLiteral("配置文件无法读取：%1\n备份失败，未作任何修改。").arg(reason);
    return QStringLiteral("配置文件无法读取：%1\n原文件已备份到：%2\n本次以默认设置启动。").arg(reason, copyPath);
}
