#pragma once

#include "toolkitui/ChoiceViewContract.h"

#include <QList>
#include <QRect>

class QDialog;
class QPushButton;

namespace ToolkitUI {

// The choice view for touch use: a button showing the current text that opens a modal list.
class ChoiceViewTouch : public ChoiceViewContract
{
    Q_OBJECT
public:
    explicit ChoiceViewTouch(QWidget *parent);

    void addItem(const QString &text, const QVariant &value) override;
    void clear() override;
    int count() const override;
    int findData(const QVariant &value) const override;
    int currentIndex() const override;
    QVariant currentData() const override;
    QString currentText() const override;
    void setCurrentIndex(int index) override;
    void setTitle(const QString &title) override;

    // The picker's size on a screen with the given available area (its minimum still applies).
    static QSize pickerSize(const QRect &available);

private:
    struct ChoiceItem
    {
        QString text;
        QVariant value;
    };

    void refreshCaption();
    void openPicker();

    QPushButton *m_button = nullptr;
    QString m_title;
    QList<ChoiceItem> m_items;
    int m_current = -1;
};

} // namespace ToolkitUI
