// The movement listing of 10,000 and of 100,000 movements to PDF through the report engine (the
// data module's QryNmMovto with its names, the template, the layout pass, streaming export),
// side by side with a bare loop that paints the same texts at the same positions straight into
// a QPdfWriter from one joined query. Prints both times, the ratio and the peak memory of the
// export above the dataset. Goal: the engine within 1.5x of the bare loop, and an export whose
// memory does not grow with the pages.
//
// "The dataset" is measured once it holds every row with every value the listing prints read
// through it, calculated names included: the dataset keeps a row's names once computed, and that
// is the dataset's memory, not the export's. What the export needs beyond it is its own; the
// first listing of a run also pays for loading the fonts and the PDF writer's first use.
//
//     bench_report [--engine-only] [COUNT...]     (default 10000 100000)
//
// --engine-only leaves out the bare loop, for running the engine alone under a profiler.
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/remote/SqlDatabase.h"
#include "platform/report/ReportLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>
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

// The bare loop: one query with the names joined in, every text of the template drawn with
// QPainter at its place, six blocks a page, header and footer on every page.
// Out of line, so that a profiler can count it apart from the engine.
[[gnu::noinline]] int bareListing(QSqlDatabase &db, const ReportTemplate &t, const QString &file)
{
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
        "LEFT JOIN (SELECT DISTINCT cod_empr, cod_nive, nom_nive FROM gn_nivel WHERE num_nive = 2) "
        "v "
        "  ON v.cod_empr = m.cod_empr AND v.cod_nive = m.cod_niv1 "
        "WHERE m.cod_empr = 1"));
    QPdfWriter writer(file);
    writer.setResolution(600);
    QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF());
    writer.setPageLayout(layout);
    QPainter p(&writer);
    const double scale = writer.logicalDpiX() / 96.0;
    p.scale(scale, scale);
    const auto font = [](const ItemDef &d) {
        return vxl::report::reportFont(d.font.family, d.font.pixelSize, d.font.bold, d.font.italic);
    };
    const auto *header = t.band(vxl::report::BandKind::PageHeader);
    const auto *master = t.band(vxl::report::BandKind::MasterData);
    const auto *footer = t.band(vxl::report::BandKind::PageFooter);
    const double left = 10 * vxl::report::kUnitsPerMm, top = left;
    const auto draw = [&](const ItemDef &d, double x, double y, const QString &text) {
        p.setFont(font(d));
        p.drawText(d.rect.translated(x, y).adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop,
                   text);
    };
    int page = 0, onPage = 6, rows = 0;
    const auto s = [&q](int c) { return q.value(c).toString(); };
    while (q.next()) {
        if (onPage == 6) {
            if (page > 0) {
                for (const ItemDef &d : footer->items)
                    draw(d, left, 1056 - top - footer->height, d.text);
                writer.newPage();
            }
            ++page;
            onPage = 0;
            for (const ItemDef &d : header->items)
                if (d.kind == ItemDef::Memo) draw(d, left, top, d.text);
        }
        const QString values[] = {q.value(0).toDateTime().toString(QStringLiteral("dd/MM/yyyy")),
                                  s(1) + u' ' + s(2),
                                  s(3) + u' ' + s(4),
                                  s(5),
                                  s(6),
                                  s(7) + u' ' + s(8),
                                  s(9),
                                  s(10) + u' ' + s(11),
                                  s(12) + u' ' + s(13),
                                  s(14) == u"D" ? "DEBITO" : "CREDITO",
                                  s(15) == u"N" ? "NOMINA" : "PARAFISCAL"};
        const double y = top + header->height + onPage * master->height;
        int v = 0;
        for (const ItemDef &d : master->items)
            draw(d, left, y, d.text.contains(u'[') || d.text.isEmpty() ? values[v++ % 11] : d.text);
        ++onPage;
        ++rows;
    }
    for (const ItemDef &d : footer->items)
        draw(d, left, 1056 - top - footer->height, d.text);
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool bareToo = true;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--engine-only") == 0)
            bareToo = false;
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
            bench::fillMovements(db, count, false);
        }
        double rows = 0, reading = 0, naming = 0, engine = 0, bare = 0;
        double rowsMiB = 0, namesMiB = 0, peakMiB = 0, barePeakMiB = 0;
        {
            vxl::SDCOMConnection connection;
            connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
            connection.setConnectionParams(params);
            TDtmNmMovto dtm;
            dtm.setRemoteServer(&connection);
            dtm.DoCreate();
            Application()->setTag(1);
            dtm.AbrirQrys();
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
            peakMiB = statusMiB("VmHWM") - opened;

            if (bareToo) {
                QSqlDatabase direct =
                    bench::directConnection(params, QStringLiteral("bench-direct"));
                bench::resetPeak();
                const double ready = statusMiB("VmRSS");
                t.restart();
                bareListing(direct, dtm.frxRNmMovto->reportTemplate(), out);
                bare = t.nsecsElapsed() / 1e9;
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
        std::fflush(stdout);
    }
    return 0;
}
