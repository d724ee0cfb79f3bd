/*
 * Shows a report in a modal window and prints or exports it. Pages come out of a ReportLayout pass
 * strictly in order, so reaching page n means laying out those before it; finished pages go into a
 * bounded store, and one that was dropped is made again by a new pass from page 1. Navigation and
 * search ask obtain() for a page at once, while a distant jump sets m_target and lets a timer
 * advance the pass in short slices. m_total stays -1 until a pass reaches the end, and showPage()
 * brings the widgets in line with this state after each change. Printing runs a pass of its own.
 */
#include "ReportPreview.h"

#include "PrinterSetupDialog.h"
#include "platform/report/PdfExport.h"
#include "platform/report/ReportPainter.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <limits>

namespace vxl::report
{

namespace
{
// A slice of layout work never holds the GUI thread longer than a frame or two.
constexpr int kSliceMs = 15;
// The pages held: the first ones (the user goes back to them) and those nearest the one shown.
constexpr size_t kKeptPages = 40;
constexpr int kFirstPagesKept = 2;
// A page this far ahead of the pass is reached in slices; a nearer one at once.
constexpr int kPagesAtOnce = 8;
} // namespace

// One page, painted at the zoom with the same routine as printer and PDF.
class PageView : public QWidget
{
public:
    explicit PageView(QWidget *parent) : QWidget(parent) { setAutoFillBackground(false); }
    // Keeps the pointer, not a copy: whoever drops or replaces the page must call this again
    // before the next repaint. A null page gives a blank sheet of 400 by 500.
    void setPage(const ReportPage *page, double zoom, const QRectF &mark)
    {
        m_page = page;
        m_zoom = zoom;
        m_mark = mark;
        const QSizeF size = page ? page->size * scale() : QSizeF(400, 500);
        // The two extra pixels leave room for the frame: a page of 800 by 1000 at scale 1 gives a
        // widget of 802 by 1002.
        setFixedSize(size.toSize() + QSize(2, 2));
        update();
    }
    // From report units to widget pixels, with 96 units to the inch: zoom 1 on a screen of 144 dpi
    // gives 1.5.
    double scale() const { return m_zoom * logicalDpiX() / 96.0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::gray);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (!m_page) return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paintPage(p, *m_page, scale(), &m_texts);
        if (!m_mark.isNull()) {
            // The mark arrives in report units, like the items, and is scaled only here, so it
            // follows the zoom.
            const QRectF r(m_mark.topLeft() * scale(), m_mark.size() * scale());
            p.fillRect(r, QColor(255, 200, 0, 90));
        }
    }

private:
    const ReportPage *m_page = nullptr;
    double m_zoom = 1;
    TextRunCache m_texts; // the same captions on every page and every repaint
    QRectF m_mark;
};

// Prepares a printer from the report's own settings. An empty name, or the caption that stands for
// the default printer, leaves the printer as it was constructed.
void setUpPrinter(const TfrxReport &report, QPrinter &printer)
{
    const QString name = report.PrinterName;
    if (!name.isEmpty() && name != defaultPrinterCaption()) printer.setPrinterName(name);
    QPageLayout layout = report.pageLayout();
    // The minimum goes down first: in standard mode QPageLayout refuses margins below its minimum.
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF()); // the report places its own margins
    printer.setFullPage(true);
    printer.setPageLayout(layout);
}

// Paints the pages from fromPage to toPage and returns how many; a bound of 0 or less is no bound.
// The report's layout is replaced while printing and put back, or cleared if it had none, on
// success and on failure alike. With 2 and 3, page 1 is laid out but skipped, pages 2 and 3 are
// painted, page 4 ends the loop, and the result is 2.
int printReport(TfrxReport &report, QPrinter &printer, int fromPage, int toPage)
{
    // The page the printer prints on is the one the report lays out for.
    const std::optional<QPageLayout> chosen = report.hasPageLayout()
                                                  ? std::optional<QPageLayout>(report.pageLayout())
                                                  : std::nullopt;
    QPageLayout layout = printer.pageLayout();
    layout.setMargins(report.pageLayout().margins(QPageLayout::Millimeter));
    // Must come before the ReportLayout below is made, so that the pass works with the printer's
    // paper.
    report.setPageLayout(layout);
    QPainter painter;
    int printed = 0;
    try {
        printer.setFullPage(true);
        // Fails inside the try, so that the catch puts the report's layout back for this error as
        // well.
        if (!painter.begin(&printer))
            throw Exception(QStringLiteral("No se pudo iniciar la impresión en %1.")
                                .arg(printer.printerName().isEmpty() ? defaultPrinterCaption()
                                                                     : printer.printerName()));
        const double scale = unitScale(&printer);
        ReportLayout pass(report);
        ReportPage page;
        TextRunCache texts;
        while (pass.nextPage(page)) {
            // Skipped pages still have to be laid out, since the pass gives them only in order.
            if (fromPage > 0 && page.number < fromPage) continue;
            if (toPage > 0 && page.number > toPage) break;
            // Only between painted pages: the printer already stands on a fresh page for the first
            // one, whatever its number in the report.
            if (printed > 0) printer.newPage();
            paintPage(painter, page, scale, &texts);
            ++printed;
        }
        painter.end();
    } catch (...) {
        // The painter is still active when the error came from the layout or the painting, and not
        // when begin() failed.
        if (painter.isActive()) painter.end();
        chosen ? report.setPageLayout(*chosen) : report.clearPageLayout();
        throw;
    }
    chosen ? report.setPageLayout(*chosen) : report.clearPageLayout();
    return printed;
}

// Makes this window the report's previewer. The form is local and holds the report by reference,
// which is enough because exec() returns only once the window is closed.
void installReportPreview()
{
    TfrxReport::setPreviewer([](TfrxReport &report) {
        TfrxPreviewForm preview(report, QApplication::activeWindow());
        preview.exec();
    });
}

// Builds the toolbar, page view and status bar, then connects them. start() has to come last,
// since it ends in showPage(), which touches nearly all of these widgets.
TfrxPreviewForm::TfrxPreviewForm(TfrxReport &report, QWidget *parent)
    : QDialog(parent), m_report(report), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("frxPreviewForm"));
    setWindowTitle(report.Title.isEmpty() ? QStringLiteral("Vista previa")
                                          : QStringLiteral("Vista previa - %1").arg(report.Title));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    m_zoom = report.PreviewZoom > 0 ? report.PreviewZoom : 1.0;

    auto *bar = new QToolBar(this);
    const auto action = [&](const char *name, const QString &text, const QString &tip) {
        QAction *a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(tip);
        return a;
    };
    actPrint = action("actImprimir", QStringLiteral("Imprimir"), QStringLiteral("Imprimir el reporte"));
    actPageSetup = action("actConfigurar", QStringLiteral("Configurar página"),
                          QStringLiteral("Impresora, papel y orientación"));
    actExport = action("actExportar", QStringLiteral("Exportar PDF"),
                       QStringLiteral("Guardar el reporte como PDF"));
    actQuickExport = action("actExportarRapido", QStringLiteral("Exportación rápida"),
                            QStringLiteral("Guardar el reporte como PDF en la carpeta de la "
                                           "última vez (la primera vez pregunta dónde)"));
    bar->addSeparator();
    actZoomOut = action("actAlejar", QStringLiteral("−"), QStringLiteral("Alejar"));
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("cmbZoom"));
    m_zoomBox->setEditable(true);
    // The item data is the factor, the text its percentage: 125 is stored as 1.25.
    for (int z : {50, 75, 100, 125, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(z), z / 100.0);
    // The box says the zoom the pages are drawn at, from the start: leaving it reads it back.
    m_zoomBox->setCurrentIndex(m_zoomBox->findData(m_zoom));
    // Written by hand because a zoom outside the list has no item: 1.1 selects index -1 and shows
    // "110 %".
    m_zoomBox->setEditText(QStringLiteral("%1 %").arg(qRound(m_zoom * 100)));
    bar->addWidget(m_zoomBox);
    actZoomIn = action("actAcercar", QStringLiteral("+"), QStringLiteral("Acercar"));
    bar->addSeparator();
    m_findText = new QLineEdit(bar);
    m_findText->setObjectName(QStringLiteral("edtBuscar"));
    m_findText->setPlaceholderText(QStringLiteral("Buscar texto"));
    m_findText->setMaximumWidth(180);
    bar->addWidget(m_findText);
    actFind = action("actBuscar", QStringLiteral("Buscar"), QStringLiteral("Buscar el texto en las páginas"));
    // Ctrl+F (the platform's Find) takes the user to the text to look for.
    auto *findKey = new QAction(this);
    findKey->setShortcut(QKeySequence::Find);
    findKey->setShortcutContext(Qt::WindowShortcut);
    addAction(findKey);
    connect(findKey, &QAction::triggered, this, [this] {
        m_findText->setFocus(Qt::ShortcutFocusReason);
        m_findText->selectAll();
    });
    bar->addSeparator();
    actFirst = action("actPrimera", QStringLiteral("|<"), QStringLiteral("Primera página"));
    actPrior = action("actAnterior", QStringLiteral("<"), QStringLiteral("Página anterior"));
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("spnPagina"));
    // A placeholder range; showPage() widens it as pages become known.
    m_pageBox->setRange(1, 1);
    bar->addWidget(m_pageBox);
    m_pageOf = new QLabel(bar);
    m_pageOf->setObjectName(QStringLiteral("lblPaginas"));
    bar->addWidget(m_pageOf);
    actNext = action("actSiguiente", QStringLiteral(">"), QStringLiteral("Página siguiente"));
    actLast = action("actUltima", QStringLiteral(">|"), QStringLiteral("Última página"));

    m_view = new PageView(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setWidget(m_view);

    auto *status = new QStatusBar(this);
    m_status = new QLabel(status);
    m_progress = new QProgressBar(status);
    m_progress->setObjectName(QStringLiteral("prgPreparando"));
    m_progress->setMaximumWidth(220);
    status->addWidget(m_status, 1);
    status->addPermanentWidget(m_progress);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(status);
    resize(900, 760);

    // Wraps a slot so that an Exception ends in a message box: Qt does not support exceptions
    // leaving a slot into its event loop.
    const auto guardedSlot = [this](void (TfrxPreviewForm::*slot)()) {
        return [this, slot] {
            try {
                (this->*slot)();
            } catch (const Exception &e) {
                QMessageBox::critical(this, windowTitle(), e.message());
            }
        };
    };
    connect(actPrint, &QAction::triggered, this, guardedSlot(&TfrxPreviewForm::printPages));
    connect(actExport, &QAction::triggered, this, guardedSlot(&TfrxPreviewForm::exportPdf));
    connect(actQuickExport, &QAction::triggered, this, guardedSlot(&TfrxPreviewForm::quickExport));
    connect(actPageSetup, &QAction::triggered, this, guardedSlot(&TfrxPreviewForm::pageSetup));
    connect(actZoomIn, &QAction::triggered, this, [this] { setZoom(m_zoom * 1.25); });
    connect(actZoomOut, &QAction::triggered, this, [this] { setZoom(m_zoom / 1.25); });
    // activated comes only from the user's choice, so the text setZoom() writes into the box does
    // not call it again.
    connect(m_zoomBox, &QComboBox::activated, this,
            [this](int i) { setZoom(m_zoomBox->itemData(i).toDouble()); });
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QString t = m_zoomBox->currentText();
        t.remove(u'%');
        bool ok = false;
        // Accepts "75", "75%" and "75 %" alike, all giving 0.75. Text that is no number, or not
        // above zero, changes nothing.
        const double z = t.trimmed().toDouble(&ok);
        if (ok && z > 0) setZoom(z / 100.0);
    });
    const auto findNext = [this] {
        const QString text = m_findText->text();
        if (text.isEmpty()) return;
        // The message goes in after find() returns, because find() ends in showPage(), which
        // writes the status line itself.
        if (!find(text))
            m_status->setText(QStringLiteral("No se encontró «%1».").arg(text));
    };
    connect(actFind, &QAction::triggered, this, findNext);
    connect(m_findText, &QLineEdit::returnPressed, this, findNext);
    connect(actFirst, &QAction::triggered, this, [this] { setCurrentPage(1); });
    // No check at the ends is needed here: from page 1 this asks for 0, which setCurrentPage()
    // raises to 1 and then ignores as the page already shown.
    connect(actPrior, &QAction::triggered, this, [this] { setCurrentPage(m_current - 1); });
    connect(actNext, &QAction::triggered, this, [this] { setCurrentPage(m_current + 1); });
    // The last page: the report's end is reached first when it is not known yet.
    connect(actLast, &QAction::triggered, this,
            [this] { setCurrentPage(complete() ? pageCount() : std::numeric_limits<int>::max()); });
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) {
        // Ignores a value that merely repeats the page already shown.
        if (v != m_current) setCurrentPage(v);
    });
    connect(m_timer, &QTimer::timeout, this, &TfrxPreviewForm::layOutSlice);
    start();
}

TfrxPreviewForm::~TfrxPreviewForm()
{
    // The child widgets go after the pages: what they say as they go (the zoom box's text)
    // must not reach a window whose pages are already gone.
    m_timer->stop();
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

// Forgets all pages and begins again from page 1; used at opening and after the page setup
// changes, when the pages held no longer match the layout. The view keeps pointing at a dropped
// page until the showPage() at the end.
void TfrxPreviewForm::start()
{
    m_timer->stop();
    m_pass.reset();
    m_kept.clear();
    m_laidOut = 0;
    // -1 means the end of the report has not been reached, as opposed to 0, a report without
    // pages.
    m_total = -1;
    m_target = 0;
    // 0 means no page to show; setCurrentPage() does nothing while it stays so.
    m_current = 0;
    m_findPage = 1;
    // One before the first item, since find() starts at the item after this one.
    m_findItem = -1;
    m_progress->hide();
    // Page 1 now, so the window opens on it; the next one too, so the user knows if there is one.
    try {
        if (obtain(1)) {
            m_current = 1;
            obtain(2);
        }
    } catch (const Exception &e) {
        m_status->setText(e.message());
    }
    showPage();
}

// Looks among the held pages only and lays nothing out; null does not mean the page does not
// exist. The pointer is good until keep() drops that page or start() clears them all.
const ReportPage *TfrxPreviewForm::heldPage(int number) const
{
    const auto it = m_kept.find(number);
    return it == m_kept.end() ? nullptr : &it->second;
}

// Stores a page, replacing an earlier copy of the same number, and then drops others until the
// limit holds. With page 40 shown and page 41 arriving, page 3 is the farthest candidate, 37 away,
// and goes.
void TfrxPreviewForm::keep(int number, ReportPage &&page)
{
    m_kept[number] = std::move(page);
    // The page farthest from the one shown goes first; the first pages stay.
    const int near = std::max(m_current, m_target);
    while (m_kept.size() > kKeptPages) {
        auto far = m_kept.end();
        int distance = -1;
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            // The page just stored is exempt too, otherwise obtain() could lay out a page and find
            // it gone.
            if (it->first <= kFirstPagesKept || it->first == number) continue;
            const int d = std::abs(it->first - near);
            if (d > distance) {
                distance = d;
                far = it;
            }
        }
        // No candidate is left, so far is still end() and must not be erased.
        if (far == m_kept.end()) break;
        m_kept.erase(far);
    }
}

// Lays out one more page and stores it, starting a pass if there is none. Returns false at the end
// of the report, which is also where m_total becomes known.
bool TfrxPreviewForm::layOutNext()
{
    // With the total known and reached, no new pass is started just to find the end again.
    if (m_total >= 0 && m_laidOut >= m_total) return false;
    if (!m_pass) {
        m_pass = std::make_unique<ReportLayout>(m_report);
        m_laidOut = 0;
    }
    ReportPage page;
    bool more = false;
    try {
        more = m_pass->nextPage(page);
    } catch (...) {
        // A pass that failed is not resumed: the next attempt starts from page 1.
        m_pass.reset();
        throw;
    }
    if (!more) {
        m_total = m_laidOut;
        m_pass.reset();
        return false;
    }
    // Counted only once the page exists, so m_laidOut is the number of the last page this pass
    // produced.
    keep(++m_laidOut, std::move(page));
    return true;
}

// Returns the page, laying out whatever is needed first, however long it takes; null when it lies
// outside the report. With the pass at page 60 and page 10 no longer held, the pass is dropped and
// pages 1 to 10 are made again.
const ReportPage *TfrxPreviewForm::obtain(int number)
{
    if (number < 1 || (m_total >= 0 && number > m_total)) return nullptr;
    if (const ReportPage *held = heldPage(number)) return held;
    // A page let go, or one before where the pass stands: laid out again from the start.
    if (m_pass && m_laidOut >= number) m_pass.reset();
    // After a pass has ended, m_laidOut still holds the total; without the reset the loop below
    // would not run for a page that was dropped.
    if (!m_pass) m_laidOut = 0;
    while (m_laidOut < number && layOutNext()) {
    }
    return heldPage(number);
}

// One step of a distant jump, called by the timer and once directly by setCurrentPage(). It stops
// the timer when the target is held, the report ends before it, or the layout fails.
void TfrxPreviewForm::layOutSlice()
{
    if (m_target <= 0) return;
    QElapsedTimer clock;
    clock.start();
    try {
        // The same restart as in obtain(): a target the pass has already gone by can only be
        // reached from page 1.
        if (heldPage(m_target) == nullptr && m_pass && m_laidOut >= m_target) m_pass.reset();
        if (!m_pass && heldPage(m_target) == nullptr) m_laidOut = 0;
        // The clock is looked at between pages, so a single slow page can still overrun the slice.
        while (heldPage(m_target) == nullptr && clock.elapsed() < kSliceMs && layOutNext()) {
        }
    } catch (const Exception &e) {
        m_target = 0;
        m_status->setText(e.message());
    }
    const bool reached = m_target > 0 && heldPage(m_target) != nullptr;
    const bool ended = m_target > 0 && m_total >= 0 && m_target > m_total;
    if (m_pass) {
        // At least 1, because a QProgressBar with the range 0 to 0 turns into a busy indicator.
        m_progress->setRange(0, std::max(1, m_pass->rowCount()));
        m_progress->setValue(m_pass->rowsDone());
    }
    if (reached || ended || m_target <= 0) {
        m_timer->stop();
        m_progress->hide();
        // A target past the end lands on the last page: the last-page button asks for the largest
        // int, and if the report ends at page 57 this gives 57. After a failure the target is 0
        // and the current page stays.
        if (m_target > 0) m_current = reached ? m_target : std::max(1, m_total);
        // Cleared before the next page is obtained, so that keep() measures distances from the
        // page now shown.
        m_target = 0;
        // The next page too, so that the user knows whether there is one.
        try {
            obtain(m_current + 1);
        } catch (const Exception &e) {
            m_status->setText(e.message());
        }
    }
    showPage();
    emit pagesChanged();
}

// Goes to a page, at once when it is close and through the timer otherwise. The number is held
// between 1 and the total, or only to 1 from below while the total is unknown.
void TfrxPreviewForm::setCurrentPage(int page)
{
    if (m_current == 0) return;
    page = std::max(1, m_total >= 0 ? std::min(page, m_total) : page);
    // The page already shown is no news, unless a jump elsewhere is still under way.
    if (page == m_current && m_target == 0) return;
    m_timer->stop();
    m_target = 0;
    // At once means held already, up to 8 pages ahead of the running pass, or among the first 8 of
    // the report. With the pass at page 10, page 18 is reached here and page 19, if not held, in
    // slices.
    const bool near = heldPage(page) || (m_pass && page > m_laidOut && page - m_laidOut <= kPagesAtOnce) ||
                      page <= kPagesAtOnce;
    if (near) {
        try {
            // Null here can mean that the report turned out shorter than asked; the last page is
            // then shown.
            if (obtain(page))
                m_current = page;
            else if (m_total > 0)
                m_current = m_total;
            obtain(m_current + 1);
        } catch (const Exception &e) {
            m_status->setText(e.message());
        }
        showPage();
        return;
    }
    // Far away: there in slices, the window answering meanwhile.
    m_target = page;
    m_progress->setValue(0);
    m_progress->show();
    // Started before the first slice, since that slice may already arrive and stop it; the other
    // way round the timer would keep firing with no target.
    m_timer->start(0);
    layOutSlice();
}

// Keeps the zoom between 10 % and 800 % and writes the result back into the box: typing 5000
// leaves "800 %". The page is only drawn again, not laid out again.
void TfrxPreviewForm::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    m_zoomBox->setEditText(QStringLiteral("%1 %").arg(qRound(m_zoom * 100)));
    showPage();
}

QString TfrxPreviewForm::statusText() const
{
    if (m_target > 0 && m_pass)
        return QStringLiteral("Preparando el reporte: %1 de %2 registros, %3 páginas")
            .arg(m_pass->rowsDone())
            .arg(m_pass->rowCount())
            .arg(m_laidOut);
    if (m_total >= 0) return QStringLiteral("Página %1 de %2").arg(m_current).arg(m_total);
    return QStringLiteral("Página %1 de %2 preparadas; el reporte sigue").arg(m_current).arg(m_laidOut);
}

void TfrxPreviewForm::showPage()
{
    const ReportPage *page = heldPage(m_current);
    QRectF mark;
    // The last search hit is marked only while its page is the one shown, and only if that item
    // number exists in it.
    if (page && m_findPage == m_current && m_findItem >= 0 &&
        m_findItem < int(page->items.size()))
        mark = page->items[size_t(m_findItem)].rect;
    m_view->setPage(page, m_zoom, mark);
    // Narrowing the range or setting the value would otherwise emit valueChanged and start a
    // navigation from inside this update.
    const QSignalBlocker block(m_pageBox);
    // A number past the pages known may be typed while the report's end is not reached.
    m_pageBox->setRange(1, m_total >= 0 ? std::max(1, m_total) : 999999);
    m_pageBox->setValue(std::max(1, m_current));
    m_pageOf->setText(m_total >= 0 ? QStringLiteral(" de %1").arg(m_total)
                                   : QStringLiteral(" de %1…").arg(m_laidOut));
    m_status->setText(statusText());
    // While the end is unknown the report is taken to go on, so the next and last buttons stay
    // enabled.
    const bool more = m_total < 0 || m_current < m_total;
    actFirst->setEnabled(m_current > 1);
    actPrior->setEnabled(m_current > 1);
    actNext->setEnabled(m_current > 0 && more);
    actLast->setEnabled(m_current > 0 && more);
}

// Searches item by item, ignoring case, from the one after the last hit: after a hit on page 3,
// item 4, it goes on at page 3, item 5. Pages not yet laid out are made on the way, so a text that
// is missing costs a pass to the end.
bool TfrxPreviewForm::find(const QString &text)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A guard rather than a call at each return, because obtain() can also throw.
    const auto done = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // Has no bound of its own: obtain() returning null past the last page ends it.
    for (int p = std::max(1, m_findPage);; ++p) {
        const ReportPage *page = obtain(p);
        if (!page) break;
        const auto &items = page->items;
        // Only the page of the last hit is entered midway; later ones are read from their first
        // item.
        const int from = p == m_findPage ? m_findItem + 1 : 0;
        for (int i = from; i < int(items.size()); ++i)
            if (items[size_t(i)].text.contains(text, Qt::CaseInsensitive)) {
                m_findPage = p;
                m_findItem = i;
                m_current = p;
                obtain(p + 1);
                showPage();
                // Fetched again instead of using items: obtaining the next page may have started a
                // new pass and replaced this page.
                const QRectF r = heldPage(p)->items[size_t(i)].rect;
                m_scroll->ensureVisible(int(r.center().x() * m_view->scale()),
                                        int(r.center().y() * m_view->scale()));
                return true;
            }
    }
    // The next search starts over from the first page.
    m_findPage = 1;
    m_findItem = -1;
    // The search may have pushed the shown page out of the store; it has to be back before
    // showPage() looks for it.
    obtain(m_current);
    showPage();
    return false;
}

// Lets the user choose printer and range, then prints with a pass of its own instead of the pages
// held here, which may be only part of the report.
void TfrxPreviewForm::printPages()
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(m_report, printer);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    // With the end still unknown the upper limit is only a large number, so that any page can be
    // typed.
    dialog.setMinMax(1, complete() ? std::max(1, pageCount()) : 999999);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    if (dialog.exec() != QDialog::Accepted) return;
    // Both stay 0, meaning the whole report, unless the user picks a range or the current page.
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_current;
    }
    const int pages = printReport(m_report, printer, from, to);
    m_status->setText(QStringLiteral("%1 páginas enviadas a %2.")
                          .arg(pages)
                          .arg(printer.outputFileName().isEmpty() ? printer.printerName()
                                                                  : printer.outputFileName()));
}

void TfrxPreviewForm::exportTo(const QString &fileName)
{
    TfrxPDFExport pdf;
    pdf.Title = m_report.Title;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        pdf.exportTo(m_report, fileName);
    } catch (...) {
        // The cursor is put back before the error travels on to the message box.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    m_status->setText(QStringLiteral("Reporte guardado en %1.").arg(QDir::toNativeSeparators(fileName)));
}

namespace
{

// The folder the report's PDF was last saved to, for the next one.
QString pdfFolderKey()
{
    return QStringLiteral("vistaPrevia/carpetaPdf");
}

} // namespace

// Takes the report's export name, else its title, else a fixed word: no export name and the title
// "Ventas" give "Ventas.pdf". The ending is always four characters, which quickExport() relies on.
QString TfrxPreviewForm::offeredName() const
{
    const QString name = !m_report.ExportName.isEmpty() ? m_report.ExportName
                         : !m_report.Title.isEmpty()    ? m_report.Title
                                                        : QStringLiteral("reporte");
    return name + QStringLiteral(".pdf");
}

void TfrxPreviewForm::exportPdf()
{
    QSettings settings(QStringLiteral("Vorlix"), QStringLiteral("Vorlix"));
    QString folder = settings.value(pdfFolderKey()).toString();
    // A remembered folder that has since gone is treated like none at all.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar a PDF"),
                                                QDir(folder).filePath(offeredName()),
                                                QStringLiteral("Documento PDF (*.pdf)"));
    if (file.isEmpty()) return;
    if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
    exportTo(file);
    // Reached only if the export did not throw, so a folder where saving failed is not remembered.
    settings.setValue(pdfFolderKey(), QFileInfo(file).absolutePath());
}

void TfrxPreviewForm::quickExport()
{
    // Where the user saved a PDF last, without asking again; the first time, it asks.
    QSettings settings(QStringLiteral("Vorlix"), QStringLiteral("Vorlix"));
    const QString dir = settings.value(pdfFolderKey()).toString();
    if (dir.isEmpty() || !QDir(dir).exists()) {
        exportPdf();
        return;
    }
    // Takes the ".pdf" off again, so that a number can go before it.
    const QString name = offeredName().chopped(4);
    QString file = QDir(dir).filePath(name + QStringLiteral(".pdf"));
    // An existing file is not overwritten: with "Ventas.pdf" and "Ventas (2).pdf" there, the new
    // one is "Ventas (3).pdf".
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = QDir(dir).filePath(QStringLiteral("%1 (%2).pdf").arg(name).arg(n));
    exportTo(file);
}

// Offers the report's present layout in the set-up dialog and, if accepted, gives the new paper
// and orientation to the report. Cancelling leaves report and pages as they were.
void TfrxPreviewForm::pageSetup()
{
    TPrinterSetupDialog setup(this);
    setup.setPageLayout(m_report.pageLayout());
    if (!setup.Execute(this)) return;
    QPageLayout layout = setup.pageLayout();
    layout.setMargins(m_report.pageLayout().margins(QPageLayout::Millimeter));
    m_report.setPageLayout(layout);
    if (!setup.printerName().isEmpty()) m_report.PrinterName = setup.printerName();
    // The pages held were laid out for the former paper, so all of them are made again and the
    // view returns to page 1.
    start();
}

} // namespace vxl::report
