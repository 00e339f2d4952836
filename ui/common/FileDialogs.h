#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// The client's file dialogs: Qt's own, in Chinese whatever the system's locale. Each returns the
// chosen path, or an empty one when the person cancelled.
namespace FileDialogs {

QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &filter);
QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &filter);

// Makes a dialog Qt's own and lets its file list show dates in the default locale and "文件夹" as
// the type of a folder (the file system model writes both in the system's language).
void prepare(QFileDialog &dialog);

} // namespace FileDialogs
