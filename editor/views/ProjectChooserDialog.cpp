// The dialog that asks which open project a family goes into.
#include "ProjectChooserDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace cv {

// The combo box and the label are created without a parent; adding them to the dialog's layout
// makes them its children, deleted with it.
ProjectChooserDialog::ProjectChooserDialog(const QStringList& projectNames, QWidget* parent)
    : QDialog(parent), m_combo(new QComboBox)
{
    setWindowTitle(tr("载至项目"));
    m_combo->setObjectName(QStringLiteral("projectCombo"));
    // Added in the given order and not sorted, so the combo's index is also the index into
    // `projectNames`.
    m_combo->addItems(projectNames);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("选择要载入族的项目：")));
    layout->addWidget(m_combo);
    layout->addWidget(buttons);
}

int ProjectChooserDialog::ChosenIndex() const
{
    return m_combo->currentIndex();
}

// The dialog lives on the stack, so the index is read before it is destroyed. Accepting an empty
// list also gives -1, just like cancelling.
int ProjectChooserDialog::Choose(const QStringList& projectNames, QWidget* parent)
{
    ProjectChooserDialog dialog(projectNames, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.ChosenIndex() : -1;
}

} // namespace cv
