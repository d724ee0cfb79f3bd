#pragma once
// The report component: a template, the datasets it reads (by their user names), the variables
// answered by OnGetValue, and the script handlers the template names (OnBeforePrint of a band).
// Running it is the layout pass (ReportLayout.h), which turns it into pages of positioned items;
// painting those pages (ReportPainter.h) serves preview, printer and PDF alike.

#include "ReportTemplate.h"

#include <QDateTime>
#include <QObject>
#include <QPageLayout>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vxl
{
class TDataSet;
class RowPass;
class TField;
} // namespace vxl

namespace vxl::report
{

class TfrxReport;

// A dataset as the report sees it. The report walks the rows of a master band's dataset by
// index and never moves the dataset's cursor, so controls bound to it stay where they are; any
// other dataset is read at its current record.
class VXLREPORT_EXPORT TfrxDBDataset
{
public:
    TfrxDBDataset(const QString &userName, TDataSet *dataSet)
        : m_userName(userName), m_dataSet(dataSet)
    {
    }
    const QString &UserName() const { return m_userName; }
    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }
    // Off, as the listing needs: the report never closes the dataset when it ends.
    bool CloseDataSource = false;

    // The record the report reads now: the master row being printed, or the cursor's record.
    int currentRow() const;
    void setCurrentRow(int row) { m_row = row; }
    void clearCurrentRow() { m_row = -1; }
    // While a listing passes over the rows, the current row's values come from its pass.
    void setPass(RowPass *pass) { m_pass = pass; }
    QVariant value(const TField *field) const;
    QVariant value(const QString &fieldName) const; // null for a field the dataset lacks

private:
    QString m_userName;
    TDataSet *m_dataSet;
    int m_row = -1;
    RowPass *m_pass = nullptr;
};

// A memo's run-time state: its text can be changed by a script handler between blocks and is
// set back to the design text at the start of every run.
class VXLREPORT_EXPORT TfrxMemoView
{
public:
    explicit TfrxMemoView(const ItemDef *def) : m_def(def), m_text(def->text) {}
    const ItemDef &definition() const { return *m_def; }
    const QString &Name() const { return m_def->name; }
    const QString &Text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    void reset() { m_text = m_def->text; }

private:
    const ItemDef *m_def;
    QString m_text;
};

class VXLREPORT_EXPORT TfrxReport : public QObject
{
    Q_OBJECT
public:
    explicit TfrxReport(QObject *owner = nullptr, const QString &name = QString());
    ~TfrxReport() override;

    void LoadFromFile(const QString &fileName);
    void setReportTemplate(ReportTemplate t);
    const ReportTemplate &reportTemplate() const { return m_template; }

    // Datasets are owned by whoever made them (the data module keeps its wrappers).
    void addDataSet(TfrxDBDataset *dataSet);
    TfrxDBDataset *dataSet(const QString &userName) const;
    // Changes an item's design text (what every run starts from), as a form's code does
    // before printing; false when the template has no item of that name.
    bool setDesignText(const QString &itemName, const QString &text);
    // Memos of every band by name; null when there is none.
    TfrxMemoView *FindObject(const QString &name) const;

    // Asked for every variable of a text; Value comes in holding the template's default and an
    // answer that does not set it leaves that.
    std::function<void(const QString &VarName, QVariant &Value)> OnGetValue;
    // A variable's value as a text would print it: the template's default, then OnGetValue.
    QVariant variableValue(const QString &name) const;
    // Handlers the template names (a band's onBeforePrint), run before each band of it prints.
    void setScriptHandler(const QString &name, std::function<void(TfrxReport &)> handler);
    void runScriptHandler(const QString &name);

    // Page set-up chosen by the user; without it the template's page holds.
    void setPageLayout(const QPageLayout &layout) { m_pageLayout = layout; }
    void clearPageLayout() { m_pageLayout.reset(); }
    bool hasPageLayout() const { return m_pageLayout.has_value(); }
    QPageLayout pageLayout() const;

    // Preview settings a preview window honours.
    double PreviewZoom = 1.0;
    QString PrinterName = QStringLiteral("Por defecto");
    QString IniFile;
    QString ScriptLanguage = QStringLiteral("PascalScript");
    QString Title;
    // The file name a preview offers for the report's PDF, without folder or extension.
    QString ExportName;

    // The moment of the current run; [DATE] and [TIME] print it. Each run takes the clock's time
    // when it starts; a fixed clock (tests) makes every run print the same moment.
    QDateTime startTime() const { return m_start; }
    void setFixedClock(const QDateTime &t) { m_fixedClock = t; }

    // Shows the report in the preview window that the widget library installs. clearLastReport
    // lays it out again from the first page. Without a preview (a program with no screen) it
    // throws.
    void ShowReport(bool clearLastReport = true);
    using Previewer = std::function<void(TfrxReport &)>;
    static void setPreviewer(Previewer previewer);
    static bool hasPreviewer();

    const std::vector<std::unique_ptr<TfrxMemoView>> &memos(int band) const;

private:
    friend class ReportLayout;
    void buildMemos();
    ReportTemplate m_template;
    std::vector<TfrxDBDataset *> m_dataSets;
    std::vector<std::vector<std::unique_ptr<TfrxMemoView>>> m_memos; // per band
    std::map<QString, std::function<void(TfrxReport &)>> m_handlers;
    std::optional<QPageLayout> m_pageLayout;
    QDateTime m_start, m_fixedClock;
};

} // namespace vxl::report
