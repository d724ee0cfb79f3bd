#pragma once
// The layout pass: a report and its rows in, pages of positioned items out, one page at a time.
// Needs Qt Gui for font metrics only (a QGuiApplication, no widgets, no screen). The caller
// decides what to keep: PDF export paints each page and drops it, the preview keeps them all.
//
// Each page: the page header at the top margin, the column header under it, master data blocks
// below (one per row of the band's dataset, never split across pages: a block that does not fit
// starts a new page), the report summary after the last block (on a new page when it does not
// fit), and the page footer at the bottom margin. Items that start beyond a band's printable
// width do not print.

#include "Report.h"
#include "ReportPage.h"

#include "platform/db/RowPass.h"

#include <QHash>
#include <memory>

namespace vxl::report
{

class VXLREPORT_EXPORT ReportLayout
{
public:
    explicit ReportLayout(TfrxReport &report);
    ~ReportLayout();

    // Lays out the next page into page; false when the report has no more pages.
    bool nextPage(ReportPage &page);
    bool atEnd() const { return m_state == State::Done; }
    int pagesLaidOut() const { return m_pageNumber; }
    int rowsDone() const { return m_row; }
    // The master rows counted when the pass began (others' changes meanwhile may make the
    // listing a little longer or shorter: it prints every row it reads).
    int rowCount() const { return m_rowCount; }
    // Blocks of a band printed so far ([COUNT(band,0)]).
    int count(const QString &bandName) const { return m_counts.value(bandName); }

private:
    enum class State { Start, Rows, Summary, Done };
    struct Compiled;

    double layoutBand(int bandIndex, double top, std::vector<ReportItem> *out);
    QString resolve(const QString &text, int bandIndex);
    const Compiled &compiled(const QString &text);
    QImage picture(const ItemDef &item);
    // Height a growing memo's text needs in its frame's width.
    double neededHeight(int bandIndex, int itemIndex, const ReportItem &item);
    void beginPage(ReportPage &page);
    void endPage(ReportPage &page);

    TfrxReport &m_report;
    const ReportTemplate &m_template;
    State m_state = State::Start;
    int m_header = -1, m_column = -1, m_master = -1, m_summary = -1, m_footer = -1; // bands
    TfrxDBDataset *m_masterData = nullptr;
    std::unique_ptr<RowPass> m_pass;
    int m_row = 0;
    int m_rowCount = 0;
    int m_pageNumber = 0;
    double m_left = 0, m_top = 0, m_width = 0, m_bodyBottom = 0, m_y = 0;
    int m_blocksOnPage = 0;
    // A block laid out for a page it did not fit on, waiting for the next page.
    std::vector<ReportItem> m_pending;
    double m_pendingTop = 0, m_pendingHeight = 0;
    bool m_summaryDeferred = false;
    QHash<QString, int> m_counts;
    QHash<QString, std::shared_ptr<Compiled>> m_compiled;
    std::vector<std::vector<QFont>> m_fonts; // per band, per item
    QHash<QString, QPair<QByteArray, QImage>> m_pictures;
    QHash<std::pair<int, QString>, double> m_heights; // by (band << 16 | item, text)
    QString m_date, m_time;
};

} // namespace vxl::report
