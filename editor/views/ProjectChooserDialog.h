// The dialog that asks which open project a family goes into.
#pragma once
#include <QDialog>

class QComboBox;

namespace cv {

// Asks the user which open project the family goes into: a combo box of the project names.
class ProjectChooserDialog : public QDialog {
    Q_OBJECT
public:
    ProjectChooserDialog(const QStringList& projectNames, QWidget* parent = nullptr);

    int ChosenIndex() const;
    QComboBox* ComboBox() const { return m_combo; }

    // Modal; the chosen index, or -1 when the user cancels.
    static int Choose(const QStringList& projectNames, QWidget* parent);

private:
    QComboBox* m_combo;
};

} // namespace cv
