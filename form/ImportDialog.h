#pragma once
// The dialog of Archivo > Importar: the file's columns and the field each goes to, the convention
// of its numbers, the first rows as the grid would show them, the dry run's refusals row by row
// (their cells editable, to fix in place, or exported to a file) and, once every row passes, the
// import. It only asks: reading, checking and applying are its owner's, through Steps.

#include "import/MovementImporter.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class ImportDialog : public QDialog
{
    Q_OBJECT
public:
    struct Steps {
        std::function<MovementImport::Outcome(const MovementImport::ImportTable &,
                                              const QVector<vxl::TField *> &,
                                              const vxl::FormatSettings &)>
            check, apply;
    };
    ImportDialog(MovementImport::ImportTable table, QList<vxl::TField *> fields,
                 QVector<vxl::TField *> mapping, bool conventionKnown,
                 MovementImport::Convention convention, Steps steps, QWidget *parent = nullptr);

    const QVector<vxl::TField *> &mapping() const { return m_mapping; }
    const MovementImport::ImportTable &table() const { return m_table; }
    const MovementImport::Outcome &outcome() const { return m_outcome; }
    // How many rows the preview shows.
    static constexpr int kPreviewRows = 20;
    // How many refusals the list shows.
    static constexpr int kShownIssues = 1000;

    // The steps the buttons take, for whoever drives the dialog without a mouse.
    void runCheck();
    void runImport();
    bool exportIssues(const QString &fileName);

private:
    void fillMapping();
    void fillPreview();
    void fillIssues();
    void changed(); // a mapping, the convention or a cell changed: the dry run is to be done again
    vxl::FormatSettings numbers() const;

    MovementImport::ImportTable m_table;
    QList<vxl::TField *> m_fields;
    QVector<vxl::TField *> m_mapping;
    Steps m_steps;
    MovementImport::Outcome m_outcome;
    bool m_checked = false;
    bool m_filling = false;
    QComboBox *m_convention;
    QTableWidget *m_columns, *m_preview, *m_issues;
    QLabel *m_state;
    QPushButton *m_check, *m_import, *m_export;
};
