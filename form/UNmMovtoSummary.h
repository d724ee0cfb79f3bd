#pragma once
// The "Resumen" beside the movement grid: the current query's rows grouped by one or two keys,
// as the server computes them (data/DNmMovtoSummary.h), with the grand total of the status
// line. A double click on a group runs the query narrowed to it; the groups export as the grid
// does (XLSX or CSV) and print through the report engine.

#include "data/DNmMovtoSummary.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class SClientDataSet;
class TVSDBQbe;
class TFrmNmMovto;

class TFrmResumen : public QWidget
{
    Q_OBJECT
public:
    TFrmResumen(QWidget *parent, SClientDataSet *ds, TVSDBQbe *qbe);
    ~TFrmResumen() override;

    QComboBox *firstKey() const { return m_first; }
    QComboBox *secondKey() const { return m_second; }
    QTreeWidget *groups() const { return m_tree; }
    // A movement was posted or deleted since the sums were computed: the line says so (and
    // whether changes wait to be applied) until the user asks for them again.
    void markChanged();
    QLabel *totalLine() const { return m_total; }
    QVector<MovementSummary::Key> levels() const;

    // Reads the groups of the query as it is now.
    void refresh();
    // Runs the query narrowed to the item's group (a first-level item narrows by its key alone).
    void narrowTo(QTreeWidgetItem *item);
    // The groups as a dataset of their own: keys, debits, credits and difference, one row a
    // group and the total last; what export and print write.
    std::unique_ptr<vxl::TDataSet> rows() const;
    // XLSX or CSV by the file's ending; the rows written.
    int exportTo(const QString &path) const;
    // The groups as a listing: shown in the report preview (print, PDF), or written to a PDF;
    // the pages written.
    void preview() const;
    int printToPdf(const QString &path) const;

private:
    QComboBox *m_first;
    QComboBox *m_second;
    QTreeWidget *m_tree;
    QLabel *m_total;
    SClientDataSet *m_ds;
    TVSDBQbe *m_qbe;
    QVector<MovementSummary::Key> m_levels;
    QVector<MovementSummary::Group> m_groups;
    bool m_pending = false; // a read again is on its way
    QString m_line;         // the total line as computed
    bool m_changed = false; // rows changed since
    QString pendingNote() const;
};

// Puts the summary beside the window's grid, hidden, with Registro › Resumen (Ctrl+R) to show
// or hide it; shown, it reads the groups again whenever the window reads its rows again (changes
// posted since are in the status line until then).
TFrmResumen *installSummary(TFrmNmMovto *form);
