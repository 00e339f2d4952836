#pragma once

#include <QDateTime>
#include <QString>

namespace Framework {
class ConfigError;
}

// Start-up help for a "config.json" that AppSettings refused: the broken file is copied aside in
// its own folder (moved, when it is too large to be settings; a symbolic link is itself moved to
// "config.json.link-<time>", whatever it points at), then replaced by the defaults, so
// the next AppSettings starts cleanly and nothing the person wrote is lost.
//
//   try { settings = context->registerService<AppSettings>(); }
//   catch (const Framework::ConfigError &e) {
//       const ConfigRecovery recovery = ConfigRecovery::setAside(AppSettings::configPath(), e);
//       if (!recovery.ok) throw;
//       settings = context->registerService<AppSettings>();
//       QMessageBox::warning(nullptr, ConfigRecovery::title(), recovery.message());
//       log(recovery.reason);
//   }
class ConfigRecovery
{
public:
    bool ok = false;
    QString code;       // "E_CONFIG_IO", "E_CONFIG_SIZE", "E_CONFIG_PARSE", "E_CONFIG_TYPE" or "E_CONFIG_LINK"
    QString reason;     // the error's message, with the parser's text: for the log
    QString path;       // the broken file
    QString copyPath;   // where the broken file now is (empty when the copy failed)
    bool moved = false; // the file was moved to copyPath instead of copied
    QString failure;    // why the copy or the fresh defaults could not be written
    // Where config.json pointed when it was a symbolic link (null otherwise): the link itself was
    // moved to copyPath, and what it points at was left alone.
    QString linkTarget;

    static ConfigRecovery setAside(const QString &path, const Framework::ConfigError &error,
                                   const QDateTime &now = QDateTime::currentDateTime());

    // "<folder>/config.broken-yyyyMMdd-HHmmss.json" (with "-2", "-3", … when taken).
    static QString asideName(const QString &path, const QDateTime &now);

    static QString title();
    // The text for the person, in Chinese: what was wrong, the file, and where the copy is or
    // why the client has to stop. The parser's own text stays in reason, for the log.
    QString message() const;

private:
    QString problem() const;
    QString linkMessage() const;
};
