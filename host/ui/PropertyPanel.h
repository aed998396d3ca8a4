// The property panel: the selection's name, family, type, level and parameters.
#pragma once
#include "ElementDescription.h"

#include <QTableWidget>

#include <vector>

namespace qolt {

class IDocument;

// The properties of the selection: name, family, type, category, level, then the parameters
// with their units; read-only values greyed. Several selected: what they share. Nothing
// selected: a line that says so. GUI thread only.
class PropertyPanel final : public QTableWidget {
    Q_OBJECT
public:
    explicit PropertyPanel(QWidget* parent = nullptr);

    // Shows the selection of the document (null: nothing).
    void Rebuild(const IDocument* document);
    // The value shown for a property name; empty when the panel has no such row.
    QString ValueOf(const QString& name) const;

private:
    // What the table shows now.
    bool m_shown = false;
    QString m_shownPlaceholder;
    std::vector<PropertyRow> m_shownRows;
};

} // namespace qolt
