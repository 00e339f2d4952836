/*
 * Builds the shortcut list dialog: a two-column grid with one row per entry, the keys on the left
 * and the action on the right, above a single Close button.
 */
#include "ui/window/ShortcutListDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

ShortcutListDialog::ShortcutListDialog(const QList<Entry> &entries, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("shortcutListDialog"));
    setWindowTitle(QStringLiteral("快捷键"));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    for (int row = 0; row < entries.size(); ++row) {
        auto *keys = new QLabel(entries.at(row).keys, this);
        // Plain text, so a key name with markup characters is shown as typed and is never read as
        // rich text.
        keys->setTextFormat(Qt::PlainText);
        keys->setProperty("role", QStringLiteral("sectionTitle"));
        auto *action = new QLabel(entries.at(row).action, this);
        action->setTextFormat(Qt::PlainText);
        grid->addWidget(keys, row, 0);
        grid->addWidget(action, row, 1);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so clicking it ends exec() with QDialog::Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 20, 24, 16);
    box->setSpacing(16);
    box->addLayout(grid);
    box->addWidget(buttons);
}
