#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

namespace ToolkitUI {

// A single-choice widget over (text, value) items. Users hold this interface and never learn which
// variant stands behind it.
class ChoiceViewContract : public QWidget
{
    Q_OBJECT
public:
    explicit ChoiceViewContract(QWidget *parent);
    ~ChoiceViewContract() override;

    virtual void addItem(const QString &text, const QVariant &value) = 0;
    virtual void clear() = 0;
    virtual int count() const = 0;
    virtual int findData(const QVariant &value) const = 0;
    virtual int currentIndex() const = 0;
    virtual QVariant currentData() const = 0;
    virtual QString currentText() const = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual void setTitle(const QString &title) = 0;

signals:
    void currentIndexChanged(int index);
};

} // namespace ToolkitUI
