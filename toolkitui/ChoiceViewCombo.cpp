#include "toolkitui/ChoiceViewCombo.h"

#include "toolkitui/ChevronComboBox.h"

#include <QComboBox>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ToolkitUI {

ChoiceViewCombo::ChoiceViewCombo(QWidget *parent)
    : ChoiceViewContract(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_comboBox = new ChevronComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("choiceViewCombo"));
    // The default delegate of a combo box's pop-up ignores the sheet's item rule, so its rows would
    // not get the height the choice views ask for. Set after the name: the pop-up is created here and
    // its look is matched by that name.
    m_comboBox->setItemDelegate(new QStyledItemDelegate(m_comboBox));
    m_comboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    box->addWidget(m_comboBox);
    setFocusProxy(m_comboBox);
    connect(m_comboBox, &QComboBox::currentIndexChanged, this, &ChoiceViewContract::currentIndexChanged);
}

void ChoiceViewCombo::addItem(const QString &text, const QVariant &value)
{
    m_comboBox->addItem(QIcon(), text, value);
}

void ChoiceViewCombo::clear()
{
    m_comboBox->clear();
}

int ChoiceViewCombo::count() const
{
    return m_comboBox->count();
}

int ChoiceViewCombo::findData(const QVariant &value) const
{
    return m_comboBox->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

int ChoiceViewCombo::currentIndex() const
{
    return m_comboBox->currentIndex();
}

QVariant ChoiceViewCombo::currentData() const
{
    return m_comboBox->currentData(Qt::UserRole);
}

QString ChoiceViewCombo::currentText() const
{
    return m_comboBox->currentText();
}

void ChoiceViewCombo::setCurrentIndex(int index)
{
    m_comboBox->setCurrentIndex(index);
}

void ChoiceViewCombo::setTitle(const QString &title)
{
    m_comboBox->setAccessibleName(title);
}

} // namespace ToolkitUI
