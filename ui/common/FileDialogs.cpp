/*
 * Runs Qt's own, non-native file dialogs for opening or saving one file. runDialog builds the
 * dialog and picks the file mode from the accept mode. It then hands the dialog to prepare, which
 * turns off the native dialog and wraps the file list in LocalisedFileList, so the date and type
 * columns are rewritten for display.
 */
#include "ui/common/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// Columns of QFileSystemModel.
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

class LocalisedFileList : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the display text of the date and type columns is replaced; other roles, other
        // columns, invalid indexes and a source that is not a QFileSystemModel pass straight
        // through.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kDateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (index.column() == kTypeColumn && files->isDir(source))
            return QStringLiteral("文件夹");
        return QIdentityProxyModel::data(index, role);
    }
};

QString runDialog(QWidget *parent, const QString &caption, const QString &filter, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(mode);
    // Saving accepts a file that does not exist yet; opening requires an existing one.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    FileDialogs::prepare(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string when nothing was selected, the same result as cancelling.
    return dialog.selectedFiles().value(0);
}

} // namespace

namespace FileDialogs {

QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &filter)
{
    return runDialog(parent, caption, filter, QFileDialog::AcceptOpen);
}

QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &filter)
{
    return runDialog(parent, caption, filter, QFileDialog::AcceptSave);
}

void prepare(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The proxy is parented to the dialog and is deleted with it.
    dialog.setProxyModel(new LocalisedFileList(&dialog));
}

} // namespace FileDialogs
