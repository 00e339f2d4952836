#pragma once

#include <QString>
#include <QStringList>

namespace Platform {

// What removeSaveLeftovers did, by file name.
struct SaveLeftovers
{
    QStringList removed;
    QStringList kept; // could not be removed
};

// A save through QSaveFile that is killed between writing its temporary file and renaming it over
// the target leaves that file beside it, named the target's name, a dot and six ASCII letters.
// Removes exactly such files beside path; nothing else is touched. Call it only once the target
// itself has loaded, while no save of it is under way.
SaveLeftovers removeSaveLeftovers(const QString &path);

} // namespace Platform
