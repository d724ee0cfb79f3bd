// The movement listing of 10,000 and of 100,000 movements to PDF through the report engine (the
// data module's QryNmMovto with its names, the template, the layout pass, streaming export),
// side by side with the fastest bare loop we know that does the same work: one joined query,
// every text laid out once per distinct text into glyph runs and drawn with drawGlyphRun at its
// place, the logo on every page, straight into a QPdfWriter. Prints both times, the ratio and the
// peak memory of the export above the dataset, then runs each of the two again in a process of
// its own and prints its time from process start to the PDF saved, as a user waits for it.
// Goal: the engine within 1.2x of the bare loop, and an export whose memory does not grow with
// the pages.
//
// "The dataset" is measured once it holds every row with every value the listing prints read
// through it, calculated names included: the dataset keeps a row's names once computed, and that
// is the dataset's memory, not the export's. What the export needs beyond it is its own; the
// first listing of a run also pays for loading the fonts and the PDF writer's first use.
//
//     bench_report [--engine-only] [--varied] [--keep DIR] [COUNT...]   (default 10000 100000)
//
// --engine-only leaves out the bare loop, for running the engine alone under a profiler;
// --varied fills movements that differ in third party and date, so that most rows print values
// of their own (the plain fill repeats the demo rows); --keep copies both PDFs of each size into
// DIR (engine-N.pdf, bare-N.pdf).
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Session.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/report/ReportLayout.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using vxl::report::ItemDef;
using vxl::report::ReportTemplate;

namespace
{

double statusMiB(const char *key)
{
    return bench::statusKb(key) / 1024.0;
}

// One text of the bare loop laid out once: its glyph runs and where they go inside the frame.
struct BareText {
    std::vector<std::pair<QPointF, QGlyphRun>> runs;
};

// Lays out each distinct text of an item once, on one line, aligned in the item's frame as the
// template says, and keeps it for as long as the loop runs: the least shaping a program can do.
class BareTexts
{
public:
    BareTexts(const ItemDef &def, const QPaintDevice *device)
        : m_def(def), m_font(vxl::report::reportFont(def.font.family, def.font.pixelSize,
                                                     def.font.bold, def.font.italic),
                             device)
    {
    }

    void draw(QPainter &p, double x, double y, const QString &text)
    {
        if (text.isEmpty()) return;
        auto it = m_texts.find(text);
        if (it == m_texts.end()) it = m_texts.insert(text, layOut(text));
        const QPointF at(x + m_def.rect.left() + 2, y + m_def.rect.top() + 1);
        for (const auto &[offset, run] : it->runs)
            p.drawGlyphRun(at + offset, run);
    }

private:
    BareText layOut(const QString &text) const
    {
        QTextLayout layout(text, m_font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(0x01000000);
        layout.endLayout();
        const double width = m_def.rect.width() - 4, height = m_def.rect.height() - 2;
        double dx = 0, dy = 0;
        if (m_def.hAlign == vxl::report::HAlign::Right)
            dx = width - line.horizontalAdvance();
        else if (m_def.hAlign == vxl::report::HAlign::Center)
            dx = (width - line.horizontalAdvance()) / 2;
        if (m_def.vAlign == vxl::report::VAlign::Center)
            dy = (height - line.height()) / 2;
        else if (m_def.vAlign == vxl::report::VAlign::Bottom)
            dy = height - line.height();
        BareText out;
        for (QGlyphRun &run : line.glyphRuns())
            out.runs.push_back({QPointF(dx, dy), std::move(run)});
        return out;
    }

    const ItemDef &m_def;
    QFont m_font;
    QHash<QString, BareText> m_texts;
};

// The bare loop: one query with the names joined in, every text of the template at its place as
// glyph runs laid out once per distinct text and drawn with drawGlyphRun, the logo on every page
// at the export's JPEG quality, six blocks a page, header and footer on every page, the count at
// the end. Out of line, so that a profiler can count it apart from the engine.
[[gnu::noinline]] int bareListing(QSqlDatabase &db, const ReportTemplate &t, const QString &file)
{
    QSqlQuery company(db);
    company.exec(
        QStringLiteral("SELECT nom_empr, nit_empr, bmp_repo FROM gn_empre WHERE cod_empr = 1"));
    company.next();
    const QString name = company.value(0).toString();
    const QString nit = company.value(1).toString();
    QImage logo = QImage::fromData(company.value(2).toByteArray());
    if (!logo.isNull() && !logo.hasAlphaChannel()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (logo.save(&buffer, "JPEG", 95)) logo = QImage::fromData(jpeg, "JPEG");
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = now.toString(QStringLiteral("dd/MM/yyyy"));
    const QString time = now.toString(QStringLiteral("HH:mm:ss"));

    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(QStringLiteral(
        "SELECT m.fec_proc, m.cod_cuen, c.nom_cuen, m.cod_ccos, k.nom_ccos, m.des_deta, "
        "m.nit_terc, m.cod_conc, n.nom_conc, m.val_tran, m.cod_niv1, v.nom_nive, m.cod_unes, "
        "u.nom_unes, m.nat_tran, m.tip_apli "
        "FROM nm_movto m "
        "LEFT JOIN nm_ctaco c ON c.cod_empr = m.cod_empr AND c.cod_cuen = m.cod_cuen "
        "LEFT JOIN gn_ccost k ON k.cod_empr = m.cod_empr AND k.cod_ccos = m.cod_ccos "
        "LEFT JOIN nm_conce n ON n.cod_empr = m.cod_empr AND n.cod_conc = m.cod_conc "
        "LEFT JOIN nm_unest u ON u.cod_empr = m.cod_empr AND u.cod_unes = m.cod_unes "
        "LEFT JOIN gn_anive a ON a.cod_empr = m.cod_empr AND a.rmt_aniv = m.cod_niv1 "
        "LEFT JOIN gn_nivel v ON v.cod_empr = a.cod_empr AND v.cod_arbo = a.cod_arbo "
        "  AND v.ide_arbo = a.ide_arbo AND v.num_nive = a.num_nive AND v.cod_nive = a.cod_nive "
        "WHERE m.cod_empr = 1"));
    QPdfWriter writer(file);
    writer.setResolution(600);
    QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF());
    writer.setPageLayout(layout);
    QPainter p(&writer);
    const double scale = writer.logicalDpiX() / 96.0;
    p.scale(scale, scale);
    const auto *header = t.band(vxl::report::BandKind::PageHeader);
    const auto *master = t.band(vxl::report::BandKind::MasterData);
    const auto *summary = t.band(vxl::report::BandKind::ReportSummary);
    const auto *footer = t.band(vxl::report::BandKind::PageFooter);
    const auto texts = [&writer](const vxl::report::BandDef &band) {
        std::vector<BareTexts> out;
        out.reserve(band.items.size());
        for (const ItemDef &d : band.items)
            out.emplace_back(d, &writer);
        return out;
    };
    std::vector<BareTexts> headerTexts = texts(*header), masterTexts = texts(*master),
                           summaryTexts = texts(*summary), footerTexts = texts(*footer);
    const double left = 10 * vxl::report::kUnitsPerMm, top = left;
    const double footerTop = 1056 - top - footer->height;
    const auto drawFooter = [&] {
        const QString values[] = {QStringLiteral("VorliX: VNmMovto"), QStringLiteral("Usuario: "),
                                  QStringLiteral("Vorlix by Belvane"),
                                  QStringLiteral("Norvale Labs")};
        for (size_t i = 0; i < footer->items.size(); ++i)
            footerTexts[i].draw(p, left, footerTop, values[i % 4]);
    };
    int page = 0, onPage = 6, rows = 0;
    const auto s = [&q](int c) { return q.value(c).toString(); };
    const QLocale money(QLocale::Spanish, QLocale::Colombia);
    while (q.next()) {
        if (onPage == 6) {
            if (page > 0) {
                drawFooter();
                writer.newPage();
            }
            ++page;
            onPage = 0;
            const QString values[] = {QString(),
                                      name,
                                      QStringLiteral("NIT: ") + nit,
                                      header->items[3].text,
                                      header->items[4].text,
                                      QStringLiteral("Página: ") + QString::number(page),
                                      QStringLiteral("Fecha: ") + date,
                                      QStringLiteral("Hora: ") + time};
            for (size_t i = 0; i < header->items.size(); ++i) {
                const ItemDef &d = header->items[i];
                if (d.kind == ItemDef::Picture) {
                    if (logo.isNull()) continue;
                    QSizeF size = logo.size();
                    size.scale(d.rect.size(), Qt::KeepAspectRatio);
                    QRectF target(d.rect.topLeft() + QPointF(left, top), size);
                    target.moveCenter(d.rect.translated(left, top).center());
                    p.drawImage(target, logo);
                } else {
                    headerTexts[i].draw(p, left, top, values[i % 8]);
                }
            }
        }
        const QString values[] = {
            q.value(0).toDateTime().toString(QStringLiteral("dd/MM/yyyy")),
            s(1) + u' ' + s(2),
            s(3) + u' ' + s(4),
            s(5),
            s(6),
            s(7) + u' ' + s(8),
            QStringLiteral("$ ") + money.toString(q.value(9).toDouble(), 'f', 2),
            s(10) + u' ' + s(11),
            s(14) == u"D" ? QStringLiteral("DEBITO") : QStringLiteral("CREDITO"),
            s(12) + u' ' + s(13),
            s(15) == u"N" ? QStringLiteral("NOMINA") : QStringLiteral("PARAFISCAL")};
        const double y = top + header->height + onPage * master->height;
        int v = 0;
        for (size_t i = 0; i < master->items.size(); ++i) {
            const ItemDef &d = master->items[i];
            masterTexts[i].draw(
                p, left, y, d.text.contains(u'[') || d.text.isEmpty() ? values[v++ % 11] : d.text);
        }
        ++onPage;
        ++rows;
    }
    const double y = top + header->height + onPage * master->height;
    summaryTexts[0].draw(
        p, left, y, QStringLiteral("Número de Registros de Detalle: ") + QString::number(rows));
    drawFooter();
    p.end();
    return rows;
}

} // namespace

// Reads every value of every row through the dataset, the way the listing reads them, so that
// rows still to come and calculated names are in memory before the export is measured.
void readEverything(vxl::TDataSet &ds)
{
    ds.FetchAll();
    const int rows = ds.RecordCount();
    for (int row = 0; row < rows; ++row)
        for (int f = 0; f < ds.FieldCount(); ++f)
            ds.valueAt(row, ds.Fields(f));
}

// The data module over the server, open on company 1, as the window has it.
struct Module {
    vxl::SDCOMConnection connection;
    Session session;
    TDtmNmMovto dtm{session};

    explicit Module(const vxl::TConnectionParams &params)
    {
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(params);
        dtm.setRemoteServer(&connection);
        dtm.DoCreate();
        session.setCompany(1);
        dtm.AbrirQrys();
    }
};

// One listing in a process of its own, on a database the parent filled: what a user waits for
// from starting a program to the PDF saved, fonts, Qt and the PDF writer's first use included.
//     bench_report --one engine|bare DATABASE PDF
int runOne(const QString &what, const QString &database, const QString &file)
{
    vxl::TConnectionParams params;
    params.protocol = QStringLiteral("SQLITE");
    params.server = database;
    if (what == u"engine") {
        VNmMovto::registerServer();
        Module module(params);
        module.dtm.QryNmMovto->setFilter(QStringLiteral("cod_empr = 1"));
        module.dtm.QryNmMovto->setFiltered(true);
        module.dtm.QryNmMovto->Open();
        module.dtm.exportListing(file);
    } else {
        const ReportTemplate t = TDtmNmMovto::listingTemplate();
        QSqlDatabase db = bench::directConnection(params, QStringLiteral("bench-direct"));
        bareListing(db, t, file);
        db.close();
    }
    std::printf("peak %.0f MiB\n", statusMiB("VmHWM"));
    return 0;
}

// Runs one listing in a child process and returns its wall time from start to exit (the PDF is
// saved by then) and the child's peak memory.
// The child's PDF must be the one the run in this process wrote (of `size` bytes, give or take
// what the clock's digits change in its compressed pages), or its time says nothing.
std::pair<double, double> inProcessOfItsOwn(const char *self, const QString &what,
                                            const QString &database, const QString &file,
                                            qint64 size)
{
    QFile::remove(file);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--one"), what, database, file});
    child.waitForFinished(-1);
    const double seconds = t.nsecsElapsed() / 1e9;
    const QByteArray said = child.readAllStandardOutput();
    const double peak = said.mid(said.indexOf("peak ") + 5).split(' ').value(0).toDouble();
    if (child.exitCode() != 0 || std::abs(QFileInfo(file).size() - size) > size / 100)
        std::printf("  (the %s child wrote %lld bytes, not %lld)\n", qPrintable(what),
                    QFileInfo(file).size(), size);
    return {seconds, peak};
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--one") == 0)
        return runOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                      QString::fromLocal8Bit(argv[4]));
    bool bareToo = true, varied = false;
    QString keep; // a folder that keeps both PDFs of each size, to compare them
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--engine-only") == 0)
            bareToo = false;
        else if (qstrcmp(argv[i], "--varied") == 0)
            varied = true;
        else if (qstrcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (const int n = QByteArray(argv[i]).toInt(); n > 0)
            counts.push_back(n);
    }
    if (counts.empty()) counts = {10000, 100000};
    std::sort(counts.begin(), counts.end()); // the table only ever grows

    VNmMovto::registerServer();
    QTemporaryDir dir;
    vxl::TConnectionParams params;
    params.protocol = QStringLiteral("SQLITE");
    params.server = dir.filePath(QStringLiteral("bench.db"));
    VNmMovto::createDatabase(params, true);
    const QString out = dir.filePath(QStringLiteral("listado.pdf"));

    for (const int count : counts) {
        {
            vxl::SqlDatabase db(params);
            bench::fillMovements(db, count, varied);
        }
        double rows = 0, reading = 0, naming = 0, engine = 0, bare = 0;
        double rowsMiB = 0, namesMiB = 0, peakMiB = 0, barePeakMiB = 0;
        qint64 engineBytes = 0, bareBytes = 0;
        {
            Module module(params);
            TDtmNmMovto &dtm = module.dtm;
            dtm.prepareListing(); // the template and the company record, before the baseline
            malloc_trim(0);
            const double before = statusMiB("VmRSS");
            QElapsedTimer t;
            t.start();
            dtm.QryNmMovto->setFilter(QStringLiteral("cod_empr = 1"));
            dtm.QryNmMovto->setFiltered(true);
            dtm.QryNmMovto->Open();
            dtm.QryNmMovto->FetchAll();
            reading = t.nsecsElapsed() / 1e9;
            malloc_trim(0);
            rowsMiB = statusMiB("VmRSS") - before;
            t.restart();
            readEverything(*dtm.QryNmMovto);
            naming = t.nsecsElapsed() / 1e9;
            rows = dtm.QryNmMovto->RecordCount();
            malloc_trim(0);
            const double opened = statusMiB("VmRSS");
            namesMiB = opened - before - rowsMiB;
            bench::resetPeak();
            t.restart();
            dtm.exportListing(out);
            engine = t.nsecsElapsed() / 1e9;
            engineBytes = QFileInfo(out).size();
            if (!keep.isEmpty())
                QFile::copy(out, QStringLiteral("%1/engine-%2.pdf").arg(keep).arg(count));
            peakMiB = statusMiB("VmHWM") - opened;

            if (bareToo) {
                QSqlDatabase direct =
                    bench::directConnection(params, QStringLiteral("bench-direct"));
                bench::resetPeak();
                const double ready = statusMiB("VmRSS");
                t.restart();
                bareListing(direct, dtm.frxRNmMovto->reportTemplate(), out);
                bare = t.nsecsElapsed() / 1e9;
                bareBytes = QFileInfo(out).size();
                if (!keep.isEmpty())
                    QFile::copy(out, QStringLiteral("%1/bare-%2.pdf").arg(keep).arg(count));
                barePeakMiB = statusMiB("VmHWM") - ready;
                direct.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-direct"));
        // The bare loop's time includes its query; the engine's whole time includes reading the
        // rows and computing the names, which the export alone finds done.
        const double whole = reading + naming + engine;
        std::printf("listing of %.0f movements to PDF:\n"
                    "  engine: rows %.2f s, names %.2f s, export %.2f s, whole %.2f s\n",
                    rows, reading, naming, engine, whole);
        if (bareToo)
            std::printf("  bare QPdfWriter loop %.2f s; ratio %.2f whole, %.2f export alone\n",
                        bare, whole / bare, engine / bare);
        std::printf("  memory: dataset %.0f MiB (rows %.0f MiB, names kept by the dataset %.0f "
                    "MiB), export peak %.1f MiB above it",
                    rowsMiB + namesMiB, rowsMiB, namesMiB, peakMiB);
        if (bareToo) std::printf(", bare loop peak %.1f MiB", barePeakMiB);
        std::printf("\n");
        if (bareToo) {
            const auto [engineRun, enginePeak] = inProcessOfItsOwn(
                argv[0], QStringLiteral("engine"), params.server, out, engineBytes);
            const auto [bareRun, barePeak] =
                inProcessOfItsOwn(argv[0], QStringLiteral("bare"), params.server, out, bareBytes);
            std::printf("  process start to PDF saved: engine %.2f s (peak %.0f MiB), bare loop "
                        "%.2f s (peak %.0f MiB); ratio %.2f\n",
                        engineRun, enginePeak, bareRun, barePeak, engineRun / bareRun);
        }
        std::fflush(stdout);
    }
    return 0;
}
