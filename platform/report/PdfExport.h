#pragma once
// PDF export of a report: lays out a page, paints it into a QPdfWriter and drops it before the
// next, so memory does not grow with the pages. The settings are those of the classic export
// component that a PDF can carry; the others are kept so a caller can state them, and do nothing.

#include "Report.h"

#include <functional>

namespace vxl::report
{

class VXLREPORT_EXPORT TfrxPDFExport
{
public:
    // Carried into the file.
    QString Author = QStringLiteral("FastReport");
    QString Subject = QStringLiteral("FastReport PDF export");
    QString Title;
    QString Creator;
    bool Outline = false;    // no outline is written
    bool Background = false; // no page background is painted
    int Quality = 95;        // JPEG quality of pictures
    // No encryption: printing, changing, copying and annotating are all allowed.
    bool PrintAllowed = true, ModifyAllowed = true, CopyAllowed = true, AnnotateAllowed = true;
    bool PDFA = false;
    // The classic component's other settings; a PDF has no place for them.
    bool UseFileCache = true, ShowProgress = true, OverwritePrompt = false, DataOnly = false;
    bool PrintOptimized = false, HTMLTags = true, Transparency = false;
    bool HideToolbar = false, HideMenubar = false, HideWindowUI = false, FitWindow = false;
    bool CenterWindow = false, PrintScaling = false;

    // Called after each page with the pages written so far; returning false stops the export.
    std::function<bool(int pages, int rowsDone, int rowCount)> OnProgress;

    // Writes the report to fileName; throws vxl::Exception when the file cannot be written.
    // Returns the number of pages.
    int exportTo(TfrxReport &report, const QString &fileName);

private:
    void writeInfo(const QString &fileName, const QString &title) const;
};

} // namespace vxl::report
