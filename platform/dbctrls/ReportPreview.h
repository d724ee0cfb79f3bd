#pragma once
// The report preview window and printing: what ShowReport opens once installReportPreview has
// run. The window lays pages out as the user reaches them: page 1 at once, the next ones as
// the user pages on, and the way to a page far ahead (the last, a number typed) in short slices
// on the GUI thread, so that it answers while it works. It holds the pages near the one shown
// and the first ones, whatever the report's length; a page let go is laid out again when the
// user comes back to it. Print and PDF export lay the report out on their own.

#include "VxlWidgetsExport.h"
#include "platform/report/ReportLayout.h"

#include <QDialog>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace vxl::report
{

class PageView;

// Makes TfrxReport::ShowReport open the preview window below (modal, over the active window).
VXLWIDGETS_EXPORT void installReportPreview();

// Lays the report out for the printer's page and prints pages from..to (1-based, 0 for all),
// one page at a time. Throws vxl::Exception when the printer cannot be started.
VXLWIDGETS_EXPORT int printReport(TfrxReport &report, QPrinter &printer, int fromPage = 0,
                                  int toPage = 0);

// The printer the report names (its PrinterName, "Por defecto" for the system's), with the
// report's page layout.
VXLWIDGETS_EXPORT void setUpPrinter(const TfrxReport &report, QPrinter &printer);

class VXLWIDGETS_EXPORT TfrxPreviewForm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxPreviewForm(TfrxReport &report, QWidget *parent = nullptr);
    ~TfrxPreviewForm() override;

    // The pages known: every page once the report's end was reached, else those laid out.
    int pageCount() const { return m_total >= 0 ? m_total : m_laidOut; }
    // Whether the report's end has been reached (its pages are all counted).
    bool complete() const { return m_total >= 0; }
    // Whether the window is on its way to a page, laying out a slice at a time.
    bool layingOut() const { return m_target > 0; }
    int currentPage() const { return m_current; } // from 1
    // Shows page (past the last: the last); a page not laid out yet is laid out first.
    void setCurrentPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // The pages held now, and the one of a number if held.
    int heldPages() const { return int(m_kept.size()); }
    const ReportPage *heldPage(int number) const;
    // Finds text on the pages after the last match, laying them out as it goes; false when
    // there is no more.
    bool find(const QString &text);
    QString statusText() const;
    // The report's file name the export offers: its own, else its title.
    QString offeredName() const;

    // The actions of the tool bar, by what they do.
    QAction *actPrint, *actExport, *actQuickExport, *actZoomIn, *actZoomOut, *actFind,
        *actPageSetup, *actFirst, *actPrior, *actNext, *actLast;

public slots:
    void printPages();
    void exportPdf();
    void quickExport();
    void pageSetup();

signals:
    void pagesChanged();

private:
    void start();
    void layOutSlice();
    // The page laid out now if need be (from the start again when it was let go); null past
    // the report's end.
    const ReportPage *obtain(int number);
    // One more page from the pass; false at the report's end.
    bool layOutNext();
    void keep(int number, ReportPage &&page);
    void showPage();
    void exportTo(const QString &fileName);

    TfrxReport &m_report;
    std::unique_ptr<ReportLayout> m_pass; // the pass laying pages out, until the report's end
    int m_laidOut = 0;                    // pages the pass has laid out
    int m_total = -1;                     // the report's pages, once its end was reached
    int m_target = 0;                     // the page being reached in slices; 0: none
    std::map<int, ReportPage> m_kept;     // the pages held, by number
    int m_current = 0;
    double m_zoom = 1.0;
    int m_findPage = 1, m_findItem = -1;
    QTimer *m_timer;
    PageView *m_view;
    QScrollArea *m_scroll;
    QSpinBox *m_pageBox;
    QLabel *m_pageOf, *m_status;
    QComboBox *m_zoomBox;
    QLineEdit *m_findText;
    QProgressBar *m_progress;
};

} // namespace vxl::report
