/*
 * Holds what a listing is made from: the template, a run-time memo for each memo item in it, the
 * registered datasets, the variables' defaults and the script handlers. Setting a template
 * rebuilds the memos, which point into it; a layout pass then runs the handlers, reads the memo
 * texts and asks the dataset wrappers for values. A wrapper answers from the row pass while a row
 * is set, and from the dataset's cursor otherwise. The previewer is shared by the whole program
 * and must be installed before ShowReport.
 */
#include "Report.h"

#include "platform/db/DataSet.h"
#include "platform/db/RowPass.h"
#include "platform/rtl/SysUtils.h"

#include <QPageSize>

namespace vxl::report
{

namespace
{
TfrxReport::Previewer &previewer()
{
    // Built at the first call, so a previewer can be installed even while other static objects are
    // still being set up.
    static TfrxReport::Previewer p;
    return p;
}
} // namespace

int TfrxDBDataset::currentRow() const
{
    // A row set by the layout wins over the cursor. Rows count from 0 and RecNo from 1, so record
    // 5 is row 4.
    if (m_row >= 0) return m_row;
    if (!m_dataSet || !m_dataSet->Active()) return -1;
    return m_dataSet->RecNo() - 1;
}

QVariant TfrxDBDataset::value(const TField *field) const
{
    if (!m_dataSet || !field || !m_dataSet->Active()) return QVariant();
    if (m_pass && m_row >= 0) return m_pass->value(field);
    return m_dataSet->valueAt(currentRow(), field);
}

QVariant TfrxDBDataset::value(const QString &fieldName) const
{
    if (!m_dataSet) return QVariant();
    return value(m_dataSet->FindField(fieldName));
}

TfrxReport::TfrxReport(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TfrxReport::~TfrxReport() = default;

void TfrxReport::LoadFromFile(const QString &fileName)
{
    setReportTemplate(ReportTemplate::load(fileName));
}

void TfrxReport::setReportTemplate(ReportTemplate t)
{
    m_template = std::move(t);
    buildMemos();
}

void TfrxReport::buildMemos()
{
    // The memos keep raw pointers to the template's items, so a pointer got earlier from
    // FindObject is dead after this.
    m_memos.clear();
    for (const BandDef &band : m_template.bands) {
        std::vector<std::unique_ptr<TfrxMemoView>> memos;
        // Items that are not memos get a null entry, so that memos[i] still belongs to items[i]:
        // memo, line, memo gives memo, null, memo.
        for (const ItemDef &item : band.items)
            memos.push_back(item.kind == ItemDef::Memo ? std::make_unique<TfrxMemoView>(&item)
                                                       : nullptr);
        m_memos.push_back(std::move(memos));
    }
}

const std::vector<std::unique_ptr<TfrxMemoView>> &TfrxReport::memos(int band) const
{
    return m_memos.at(size_t(band));
}

void TfrxReport::addDataSet(TfrxDBDataset *dataSet)
{
    m_dataSets.push_back(dataSet);
}

TfrxDBDataset *TfrxReport::dataSet(const QString &userName) const
{
    for (TfrxDBDataset *ds : m_dataSets)
        if (ds->UserName() == userName) return ds;
    return nullptr;
}

bool TfrxReport::setDesignText(const QString &itemName, const QString &text)
{
    ItemDef *def = m_template.item(itemName);
    if (!def) return false;
    def->text = text;
    // The memo has its own copy of the text and would go on showing the old one until the next
    // run.
    if (TfrxMemoView *memo = FindObject(itemName)) memo->reset();
    return true;
}

TfrxMemoView *TfrxReport::FindObject(const QString &name) const
{
    for (const auto &band : m_memos)
        for (const auto &memo : band)
            if (memo && memo->Name() == name) return memo.get();
    return nullptr;
}

QVariant TfrxReport::variableValue(const QString &name) const
{
    const VariableDef *def = m_template.variable(name);
    QVariant value = def ? QVariant(def->defaultValue) : QVariant();
    if (OnGetValue) OnGetValue(name, value);
    return value;
}

void TfrxReport::setScriptHandler(const QString &name, std::function<void(TfrxReport &)> handler)
{
    m_handlers[name] = std::move(handler);
}

void TfrxReport::runScriptHandler(const QString &name)
{
    if (name.isEmpty()) return;
    const auto it = m_handlers.find(name);
    if (it != m_handlers.end() && it->second) it->second(*this);
}

QPageLayout TfrxReport::pageLayout() const
{
    if (m_pageLayout) return *m_pageLayout;
    const ReportTemplate &t = m_template;
    const QPageSize size = t.paperName == u"Letter" ? QPageSize(QPageSize::Letter)
                                                    : QPageSize(QSizeF(t.paperWidth, t.paperHeight),
                                                                QPageSize::Millimeter, t.paperName);
    return QPageLayout(size, t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(t.marginLeft, t.marginTop, t.marginRight, t.marginBottom),
                       QPageLayout::Millimeter);
}

void TfrxReport::ShowReport(bool)
{
    if (!previewer())
        throw Exception(QStringLiteral("No hay una ventana de vista previa en este programa."));
    previewer()(*this);
}

void TfrxReport::setPreviewer(Previewer p)
{
    previewer() = std::move(p);
}

bool TfrxReport::hasPreviewer()
{
    return bool(previewer());
}

} // namespace vxl::report
