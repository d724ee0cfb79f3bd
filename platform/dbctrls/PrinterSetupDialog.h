#pragma once
// TPrinterSetupDialog: the printer set-up of a report (printer, paper, orientation). It keeps
// its own QPrinter, so the choices survive from one Execute to the next, and a report takes
// them through pageLayout() and printerName(). The QPrinter is made when first needed: making
// one loads the system's print support (CUPS and what it links), which a window that never
// prints should not wait for at its start; a layout set before then is given to it then.

#include "VxlWidgetsExport.h"

#include <QObject>
#include <QPageLayout>
#include <memory>

class QPrinter;
class QWidget;

namespace vxl
{

class VXLWIDGETS_EXPORT TPrinterSetupDialog : public QObject
{
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(QObject *owner = nullptr, const QString &name = QString());
    ~TPrinterSetupDialog() override;

    // Shows the dialog; true when the user accepted it.
    bool Execute(QWidget *parent = nullptr);

    QPrinter &printer();
    // The printer the user chose; empty for the system's default printer.
    QString printerName() const;
    QPageLayout pageLayout() const;
    void setPageLayout(const QPageLayout &layout);

    // The dialog while Execute runs (for tests that drive it).
    QWidget *dialog() const { return m_dialog; }

private:
    mutable std::unique_ptr<QPrinter> m_printer;
    QPageLayout m_pendingLayout; // set before the printer was made
    QPrinter &madePrinter() const;
    bool m_defaultPrinter = true;
    QWidget *m_dialog = nullptr;
};

// The name the lists show for the system's default printer.
VXLWIDGETS_EXPORT QString defaultPrinterCaption();

} // namespace vxl
