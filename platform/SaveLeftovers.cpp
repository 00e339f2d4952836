/*
 * Finds temporary leftovers by a name glob, confirms each with an anchored pattern, tries to
 * delete it, and records each name as removed or kept.
 */
#include "platform/SaveLeftovers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Platform {

SaveLeftovers removeSaveLeftovers(const QString &path)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    // The glob's "?" admits any character, and this pattern keeps only six ASCII letters:
    // "x.AbCdEf" is removed, "x.bak123" stays.
    const QRegularExpression ownTemporary(QLatin1Char('^') + QRegularExpression::escape(target.fileName()) +
                                          QStringLiteral("\\.[A-Za-z]{6}$"));
    SaveLeftovers result;
    for (const QString &name : folder.entryList({target.fileName() + QStringLiteral(".??????")}, QDir::Files)) {
        if (!ownTemporary.match(name).hasMatch())
            continue;
        (folder.remove(name) ? result.removed : result.kept).append(name);
    }
    return result;
}

} // namespace Platform
