/*
 * Builds a modal dialog from the state of one QPrinter and, on acceptance, writes the choices back
 * into that same QPrinter. Access goes through madePrinter(), which creates the printer on first
 * use and hands it a layout stored earlier. Whether the default printer is chosen is held apart
 * from the QPrinter, in m_defaultPrinter, because the QPrinter itself is given a concrete name in
 * both cases.
 */
#include "PrinterSetupDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vxl
{

QString defaultPrinterCaption()
{
    return QStringLiteral("Por defecto");
}

TPrinterSetupDialog::TPrinterSetupDialog(QObject *owner, const QString &name)
    : QObject(owner)
{
    setObjectName(name);
}

TPrinterSetupDialog::~TPrinterSetupDialog() = default;

// Const, yet it fills the mutable m_printer, so that the const getters can trigger the creation
// too.
QPrinter &TPrinterSetupDialog::madePrinter() const
{
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // A default-constructed QPageLayout is invalid, so a printer nobody set a layout for keeps
        // its own.
        if (m_pendingLayout.isValid()) m_printer->setPageLayout(m_pendingLayout);
    }
    return *m_printer;
}

QPrinter &TPrinterSetupDialog::printer()
{
    return madePrinter();
}

// With the default chosen it answers without making the QPrinter.
QString TPrinterSetupDialog::printerName() const
{
    return m_defaultPrinter ? QString() : madePrinter().printerName();
}

QPageLayout TPrinterSetupDialog::pageLayout() const
{
    return madePrinter().pageLayout();
}

// Before the printer exists the layout is only stored; several calls then leave just the last one
// for madePrinter() to apply.
void TPrinterSetupDialog::setPageLayout(const QPageLayout &layout)
{
    if (m_printer)
        m_printer->setPageLayout(layout);
    else
        m_pendingLayout = layout;
}

bool TPrinterSetupDialog::Execute(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("Configurar impresión"));
    auto *form = new QFormLayout;

    auto *printers = new QComboBox(&dialog);
    printers->setObjectName(QStringLiteral("cmbImpresora"));
    // The empty item data marks the default printer; it is read back as such after the dialog is
    // accepted.
    printers->addItem(defaultPrinterCaption(), QString());
    for (const QString &p : QPrinterInfo::availablePrinterNames())
        printers->addItem(p, p);
    if (!m_defaultPrinter) {
        const int i = printers->findData(madePrinter().printerName());
        // A printer chosen earlier that the system no longer lists falls back to item 0, the
        // default.
        printers->setCurrentIndex(i < 0 ? 0 : i);
    }
    form->addRow(QStringLiteral("&Impresora:"), printers);

    auto *papers = new QComboBox(&dialog);
    papers->setObjectName(QStringLiteral("cmbPapel"));
    const QPageSize::PageSizeId sizes[] = {QPageSize::Letter, QPageSize::Legal, QPageSize::A4,
                                           QPageSize::A5, QPageSize::Executive};
    // Needed for more than the size: with the default printer selected the branch above is
    // skipped, and this call is what guarantees m_printer exists for the direct uses below.
    const QPageSize current = madePrinter().pageLayout().pageSize();
    for (QPageSize::PageSizeId id : sizes)
        papers->addItem(QPageSize::name(id), int(id));
    // A current size outside the five offered is added, so the findData that follows finds an
    // entry.
    if (papers->findData(int(current.id())) < 0)
        papers->addItem(current.name(), int(current.id()));
    papers->setCurrentIndex(papers->findData(int(current.id())));
    form->addRow(QStringLiteral("&Papel:"), papers);

    auto *portrait = new QRadioButton(QStringLiteral("&Vertical"), &dialog);
    portrait->setObjectName(QStringLiteral("rbVertical"));
    auto *landscape = new QRadioButton(QStringLiteral("&Horizontal"), &dialog);
    landscape->setObjectName(QStringLiteral("rbHorizontal"));
    (m_printer->pageLayout().orientation() == QPageLayout::Landscape ? landscape : portrait)
        ->setChecked(true);
    auto *orientation = new QVBoxLayout;
    orientation->addWidget(portrait);
    orientation->addWidget(landscape);
    form->addRow(QStringLiteral("Orientación:"), orientation);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *outer = new QVBoxLayout(&dialog);
    outer->addLayout(form);
    outer->addWidget(buttons);

    // Points at a local object, so it must be cleared as soon as exec returns.
    m_dialog = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted;
    m_dialog = nullptr;
    // Nothing has been written to the printer up to here, so cancelling keeps the earlier choices.
    if (!ok) return false;

    const QString chosen = printers->currentData().toString();
    m_defaultPrinter = chosen.isEmpty();
    m_printer->setPrinterName(m_defaultPrinter ? QPrinterInfo::defaultPrinterName() : chosen);
    // Read after the printer name is set, so paper and orientation go on top of the layout the
    // printer has under its new name.
    QPageLayout layout = m_printer->pageLayout();
    layout.setPageSize(QPageSize(QPageSize::PageSizeId(papers->currentData().toInt())));
    layout.setOrientation(landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    m_printer->setPageLayout(layout);
    return true;
}

} // namespace vxl
