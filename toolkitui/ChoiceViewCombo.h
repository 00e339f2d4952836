/*
 * Declares the combo box form of the choice view. Each contract method is forwarded to the one
 * combo box it holds, and that box's index changes are passed on as the contract's
 * currentIndexChanged.
 */
#pragma once

#include "toolkitui/ChoiceViewContract.h"

class QComboBox;

namespace ToolkitUI {

// The choice view as a plain combo box.
class ChoiceViewCombo : public ChoiceViewContract
{
    Q_OBJECT
public:
    explicit ChoiceViewCombo(QWidget *parent);

    void addItem(const QString &text, const QVariant &value) override;
    void clear() override;
    int count() const override;
    int findData(const QVariant &value) const override;
    int currentIndex() const override;
    QVariant currentData() const override;
    QString currentText() const override;
    void setCurrentIndex(int index) override;
    void setTitle(const QString &title) override;

private:
    QComboBox *m_comboBox = nullptr;
};

} // namespace ToolkitUI
