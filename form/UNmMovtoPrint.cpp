// The printing handlers of the movement window.

#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "platform/dbctrls/ReportPreview.h"
#include "platform/report/Report.h"
#include "reports/RNmMovto.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

void TFrmNmMovto::connectPrinting()
{
    vxl::report::installReportPreview();
    const auto show = [this] { guarded([this] { BitBtnProceso(this); }); };
    connect(spbReporte, &QToolButton::clicked, this, show);
    connect(spbPreview, &QToolButton::clicked, this, show);
    connect(Imprimir1, &QAction::triggered, this, show);
    // Archivo1 opens its menu; showing the listing each time the menu opens would keep the user
    // from ever reaching its items, so the listing is reached through Imprimir1 there.
    connect(PrepararPgina1, &QAction::triggered, this,
            [this] { guarded([this] { PrepararPgina1Click(this); }); });
    for (QWidget *w : {static_cast<QWidget *>(spbReporte), static_cast<QWidget *>(spbPreview)})
        w->setEnabled(true);
    Archivo1->setEnabled(true);
    PrepararPgina1->setEnabled(true);
    Imprimir1->setEnabled(true);
}

void TFrmNmMovto::BitBtnProceso(QObject *)
{
    DtmNmMovto->prepareListing();
    DtmNmMovto->frxRNmMovto->ShowReport(true);
}

void TFrmNmMovto::PrepararPgina1Click(QObject *)
{
    // Over the movement window, as every dialog of the window opens.
    if (RptNmMovto && RptNmMovto->PrinterSetupDialog1->Execute(window()))
        RptNmMovto->applyPrinterTo(*DtmNmMovto->frxRNmMovto);
}

QString TFrmNmMovto::writeListingPdf(const QString &fileName)
{
    try {
        DtmNmMovto->exportListing(fileName);
        return QString();
    } catch (const vxl::Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
