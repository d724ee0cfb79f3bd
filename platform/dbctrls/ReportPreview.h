#pragma once
// The report preview window and printing: what ShowReport opens once installReportPreview has
// run. The window shows page 1 as soon as it is laid out and lays out the rest in short slices
// on the GUI thread, so it answers while it works; print, PDF export, quick export, zoom, find,
// page set-up and page navigation act on the pages it holds.

#include "VxlWidgetsExport.h"
#include "platform/report/ReportLayout.h"

#include <QDialog>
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

    int pageCount() const { return int(m_pages.size()); }
    bool layingOut() const { return bool(m_pass); }
    int currentPage() const { return m_current; } // from 1
    void setCurrentPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    const ReportPage &page(int number) const { return m_pages.at(size_t(number - 1)); }
    // Finds text on the pages after the last match; false when there is no more.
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
    void showPage();
    void exportTo(const QString &fileName);

    TfrxReport &m_report;
    std::unique_ptr<ReportLayout> m_pass;
    std::vector<ReportPage> m_pages;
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
