#pragma once
// The kit's data grid: a table view over its data source, one column per field given. It behaves
// like a ledger: a click on a column title orders the rows by it (ascending, descending, back to
// the query's order) on the client; several rows are selected and copied with their titles for a
// spreadsheet; rows copied from a spreadsheet are handed to the grid's owner to paste as new
// records (a grid whose cells can be edited); column widths outlive a refresh and the session.
//
// The view is shown a band of the rows (GridRowBand), never more than a setting, moved to where
// the user goes: Qt's table keeps a record of every row it is shown. The vertical scroll bar,
// the keyboard and the dataset's current record speak of the dataset's rows; the view's indexes
// (currentIndex(), model(), rowAt()) of the band's.

#include "VorlixCtlExport.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/DataSource.h"

#include <QHash>
#include <QTableView>
#include <functional>

class GridRowBand;
class QTimer;

class VORLIXCTL_EXPORT TVorlixDBgrid : public QTableView
{
    Q_OBJECT
public:
    explicit TVorlixDBgrid(QWidget *parent = nullptr, const QString &name = QString());
    ~TVorlixDBgrid() override;
    void setDataSource(vxl::TDataSource *source);
    vxl::TDataSource *DataSource() const { return m_source; }
    void setColumns(const QStringList &fieldNames);
    QStringList columns() const;
    vxl::TDataSetModel *dataModel() const { return m_model; }
    // The rows the view is shown; model() is this.
    GridRowBand *rowBand() const { return m_band; }
    // The dataset's row of a row of the view.
    int dataRow(int viewRow) const;
    // The most rows the view is shown at once (100,000 unless told).
    void setRowLimit(int rows);
    // The grid a widget belongs to: itself, or the grid whose cell it edits.
    static TVorlixDBgrid *owning(QWidget *widget);

    // The selected column and the number of columns, as the keyboard rule reads them.
    int SelectedIndex() const;
    void setSelectedIndex(int column);
    int FieldCount() const { return m_model->columnCount(); }

    // What a click on the column's title does: ascending, descending, then the query's order.
    // The grid asks its owner to order the rows so (a null field: the query's order), with
    // `progress` hearing how many rows have been read meanwhile; a grid without an owner that
    // takes it orders them itself.
    void titleClicked(int column);
    using SortHandler = std::function<void(vxl::TField *field, Qt::SortOrder order,
                                           const std::function<void(int)> &progress)>;
    void setSortHandler(SortHandler handler) { m_sortHandler = std::move(handler); }
    // The selected rows as a spreadsheet takes them, the titles first (what Ctrl+C copies).
    QString selectedRowsText() const;
    // Rows from a spreadsheet (what Ctrl+V does), with the fields of the grid's columns in their
    // order: the grid asks its owner, which adds them as new records or says why not and
    // returns whether they were added. A grid whose owner takes no paste accepts none.
    using PasteHandler =
        std::function<bool(const QString &text, const QList<vxl::TField *> &columns)>;
    void setPasteHandler(PasteHandler handler) { m_pasteHandler = std::move(handler); }
    bool pasteRows(const QString &text);
    bool acceptsPaste() const;

    // Where the column widths are kept between sessions: the maintenance window and the grid.
    QString settingsGroup() const;
    // The field's codes shown as words (the copied text keeps the codes); a blank code shows
    // blankWord, marked, when one is given, and a code outside the list is marked too.
    void setWords(const QString &fieldName, const QStringList &values, const QStringList &words,
                  const QString &blankWord = QString());
    // The text the cell shows instead of `text` when its column has words; false otherwise.
    bool wordFor(const QModelIndex &index, QString &text, bool &marked) const;
    // Whether the columns take the width the grid has beyond what they need: the room goes to
    // the text columns the user has not sized.
    void setFillsWidth(bool fills);
    bool fillsWidth() const { return m_fillsWidth; }

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncFromDataSet();
    // The view's current cell and selected row on the dataset's record, where the band holds
    // it; false where it does not.
    bool markCurrent();
    // Runs Qt's own scrolling code with the scroll bar in the band's rows, then gives the bar
    // back in the dataset's.
    void inBandRows(const std::function<void()> &qtScrolling);
    int rowsInView() const;
    void columnsReset();
    // Sizes every column: the user's width, else the one kept, else (anew) the field's and its
    // title's; then the room left to the growing columns when the grid fills its width.
    void layOutColumns(bool anew);
    int naturalWidth(int column) const;
    bool grows(int column) const;
    // How much wider than `widths` each growing column must be for the texts in view.
    QVector<int> neededBeyond(const QVector<int> &widths) const;
    void showOrder();
    void rememberWidth(int column, int width);
    void saveWidths();
    vxl::TDataSetModel *m_model;
    GridRowBand *m_band;
    int m_bandMax = 0;         // the scroll bar's end in the band's rows, as Qt sets it
    bool m_inBand = false;     // Qt's scrolling code runs with the bar in the band's rows
    bool m_turningBar = false; // the bar is changing from one kind of rows to the other
    vxl::TDataSource *m_source = nullptr;
    QStringList m_columns;
    QStringList m_widthsFor;      // the columns the widths were last set for
    QHash<QString, int> m_widths; // by field name, as they stand
    QHash<QString, int>
        m_userWidths; // those the user gave with the mouse, now or in a past session
    struct Words {
        QHash<QString, QString> byValue;
        QString blank;
    };
    QHash<QString, Words> m_words; // by field name in lower case
    QHash<QString, int> m_shares;  // how much of each width is room the grid gave the column
    bool m_widthsRead = false;
    bool m_settingWidths = false;
    bool m_userResizing = false; // a mouse button is down on the titles
    QTimer *m_saveWidths;
    bool m_syncing = false;
    bool m_fillsWidth = false;
    PasteHandler m_pasteHandler;
    SortHandler m_sortHandler;
    // Taken as the rows are about to be reset, given back once they are: -1 for none.
    int m_columnBeforeReset = -1;
    int m_acrossBeforeReset = -1;
};
