// The movement's columns as the window shows and prints them agree with their description
// (data/MovementColumns): the dataset's fields, the grid's columns and titles, query by
// example's list, and the lines of both listings, one column of the description at a time.
#include "WindowFixture.h"

#include "data/MovementColumns.h"
#include "platform/report/Report.h"
#include "reports/RNmMovto.h"

#include <QDialog>
#include <cmath>

using namespace vxl;
using vxl::report::ItemDef;

namespace
{

// The items of a band whose text is exactly this, or that are named so.
std::vector<const ItemDef *> itemsWith(const vxl::report::BandDef &band, const QString &text)
{
    std::vector<const ItemDef *> found;
    for (const ItemDef &i : band.items)
        if (i.text == text || i.name == text) found.push_back(&i);
    return found;
}

const vxl::report::BandDef &bandNamed(const vxl::report::ReportTemplate &t, const char *name)
{
    const vxl::report::BandDef *band = t.bandByName(QString::fromLatin1(name));
    if (!band) throw std::runtime_error(name);
    return *band;
}

TEST_P(Window, TheGridTheQueryAndTheListingsShowEachColumnAsDescribed)
{
    // Query by example's fields, as its window offers them.
    QStringList queryFields, queryCaptions;
    onNextModal([&](QWidget *modal) {
        auto *field = modal->findChild<QComboBox *>("campo1");
        ASSERT_TRUE(field);
        for (int i = 1; i < field->count(); ++i) {
            queryFields << field->itemData(i).toString();
            queryCaptions << field->itemText(i);
        }
        static_cast<QDialog *>(modal)->reject();
    });
    form->actConsulta->trigger();
    ASSERT_FALSE(queryFields.isEmpty());

    const QStringList grid = form->DBGFrm->columns();
    const QAbstractItemModel *gridModel = form->DBGFrm->model();
    const vxl::report::ReportTemplate listing = TDtmNmMovto::listingTemplate();
    const vxl::report::BandDef &block = bandNamed(listing, "MasterData1");
    TRptNmMovto report(session);
    const vxl::report::BandDef &detail =
        bandNamed(report.QCKReporte->reportTemplate(), "DetailBand1");

    int shown = 0, printed = 0;
    const auto &columns = MovementColumns::columns();
    for (size_t n = 0; n < columns.size(); ++n) {
        const MovementColumns::Column &c = columns[n];
        const QString name = QString::fromLatin1(c.field);
        const QString caption = QString::fromUtf8(c.caption);
        SCOPED_TRACE(c.field);

        // The field, in the description's place.
        ASSERT_LT(int(n), m->QryNmMovto->FieldCount());
        const TField *f = m->QryNmMovto->Fields(int(n));
        EXPECT_EQ(f->FieldName(), name);
        EXPECT_EQ(f->DisplayLabel(), caption);
        EXPECT_EQ(f->DataType(), c.type);
        EXPECT_EQ(f->Size(), c.size);
        EXPECT_EQ(f->FieldKind(), c.kind);
        EXPECT_EQ(f->Required(), bool(c.flags & MovementColumns::Column::Key));
        if (const MovementColumns::Lookup *l = c.lookup) {
            // Its names from the dataset named, or the window's list of companies.
            ASSERT_TRUE(f->LookupDataSet());
            if (l->dataSet) {
                EXPECT_EQ(f->LookupDataSet()->objectName(), QString::fromLatin1(l->dataSet));
            }
            EXPECT_EQ(f->KeyFields(), QString::fromLatin1(l->keyFields));
            EXPECT_EQ(f->LookupResultField(), QString::fromLatin1(l->resultField));
        }

        // The grid: in the place the description gives, under the caption.
        const int column = int(grid.indexOf(name));
        EXPECT_EQ(column >= 0, c.grid >= 0);
        if (column >= 0) {
            int before = 0;
            for (const MovementColumns::Column &o : columns)
                if (o.grid >= 0 && o.grid < c.grid) ++before;
            EXPECT_EQ(column, before);
            EXPECT_EQ(gridModel->headerData(column, Qt::Horizontal).toString(), caption);
            ++shown;
        }

        // Query by example: every data field, by its caption, in the fields' order.
        const int queried = int(queryFields.indexOf(name));
        EXPECT_EQ(queried >= 0, c.kind == TFieldKind::fkData);
        if (queried >= 0) {
            EXPECT_EQ(queryCaptions.at(queried), caption);
        }

        // The listings: the caption on the column's line, the value (and its name) beside it.
        // A name prints with its code; any other column not printed is in neither listing.
        const bool nameOfPrinted = std::any_of(columns.begin(), columns.end(), [&](const auto &o) {
            return o.printed() && o.nameField && name == QLatin1String(o.nameField);
        });
        if (!c.printed()) {
            for (const auto *band : {&block, &detail})
                for (const ItemDef &i : band->items)
                    EXPECT_TRUE(nameOfPrinted || !i.text.contains(u'"' + name + u'"'))
                        << i.name.toStdString();
            continue;
        }
        ++printed;
        const MovementColumns::ListingPlace &place = c.listing;
        const auto caps = itemsWith(block, QString::fromUtf8(place.caption));
        const auto captionsBelow = itemsWith(detail, QString::fromUtf8(place.caption));
        ASSERT_EQ(caps.size(), 1u);
        ASSERT_EQ(captionsBelow.size(), 1u);
        EXPECT_EQ(caps.front()->rect.top(), std::round(place.line * 18.89765 * 100) / 100);
        EXPECT_EQ(captionsBelow.front()->rect.top(), 3 + 18 * place.line);
        EXPECT_EQ(caps.front()->name, QStringLiteral("Lbl") + QString::fromLatin1(place.name));
        // The value follows its caption on the same line, in both listings.
        for (const auto &[band, captionItem] :
             {std::pair{&block, caps.front()}, std::pair{&detail, captionsBelow.front()}}) {
            const auto at = std::find_if(band->items.begin(), band->items.end(),
                                         [&](const ItemDef &i) { return &i == captionItem; });
            ASSERT_NE(at + 1, band->items.end());
            const ItemDef &value = *(at + 1);
            EXPECT_EQ(value.rect.top(), captionItem->rect.top());
            EXPECT_GT(value.rect.left(), captionItem->rect.left());
            const bool named = value.text.contains(u'"' + name + u'"');
            // A worded column prints the word its report's script writes, in an empty memo or
            // a label that starts with its own name.
            EXPECT_EQ(named, !place.word) << value.name.toStdString();
            if (place.word) {
                EXPECT_TRUE(value.text.isEmpty() || value.text == value.name);
            }
        }
        // A code prints with its name: in its memo in the movement listing, in the text after
        // it (or the label its script words) in the report form.
        if (c.nameField) {
            const QString nameText = u'"' + QString::fromLatin1(c.nameField) + u'"';
            EXPECT_TRUE(std::any_of(block.items.begin(), block.items.end(), [&](const ItemDef &i) {
                return i.text.contains(u'"' + name + u'"') && i.text.contains(nameText);
            }));
            const auto at =
                std::find_if(detail.items.begin(), detail.items.end(),
                             [&](const ItemDef &i) { return &i == captionsBelow.front(); });
            ASSERT_LT(at + 2, detail.items.end());
            const ItemDef &shownName = *(at + 2);
            EXPECT_EQ(shownName.rect.top(), captionsBelow.front()->rect.top());
            EXPECT_TRUE(shownName.text.contains(nameText) || shownName.text == shownName.name)
                << shownName.name.toStdString();
        }
    }
    EXPECT_EQ(shown, grid.size());
    EXPECT_EQ(printed, int(MovementColumns::listingColumns().size()));
}

} // namespace
