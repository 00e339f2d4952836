#pragma once

#include <QDialog>
#include <QList>
#include <QString>

// A small dialog listing the window's shortcuts, one row each: the keys and what they do.
class ShortcutListDialog : public QDialog
{
    Q_OBJECT
public:
    struct Entry
    {
        QString keys;
        QString action;
    };

    ShortcutListDialog(const QList<Entry> &entries, QWidget *parent = nullptr);
};
