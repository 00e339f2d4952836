#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// A fresh, private profile for one test program: XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// HOME, APPDATA and XDG_RUNTIME_DIR all point into one temporary folder, so no test ever touches
// the user's real settings or data. Create it before the Qt application object.
class TempProfile
{
public:
    TempProfile();
    ~TempProfile();

    QString root() const { return m_dir.path(); }
    // The application-data folder the program uses ("…/Orvelle/Quillmarsh").
    QString appDataDir() const;
    // Keep the folder after the run (for evidence when a test failed).
    void keep() { m_dir.setAutoRemove(false); }

private:
    QTemporaryDir m_dir;
};

// Sets the application identity used by the program (organisation, application name).
void setApplicationIdentity();

} // namespace TestSupport
