// TDataSet: the filter, Locate and Lookup.
#include "platform/rtl/RtlConsts.h"
#include "DataSetPrivate.h"

#include <algorithm>

namespace vxl
{

bool TDataSet::passesFilter(DataRecord *record)
{
    if (!d->m_filtered || !d->m_filter) return true;
    return d->m_filter->evaluate(
        [&](const QString &name) { return recordValue(record, FieldByName(name)); });
}

void TDataSet::rebuildView(const DataRecord *keep)
{
    const int at = d->rows.rebuildView([this](DataRecord *r) { return passesFilter(r); }, keep);
    if (at >= 0) d->m_cursor = at;

    if (d->m_cursor >= d->rows.viewSize()) d->m_cursor = d->rows.viewSize() - 1;
    if (d->m_cursor < 0 && !d->rows.viewEmpty()) d->m_cursor = 0;
}

std::unique_ptr<FilterExpression> TDataSet::compileFilter(const QString &text) const
{
    if (trim(text).isEmpty()) return nullptr;
    auto expr = std::make_unique<FilterExpression>(text);
    if (Active())
        for (const QString &name : expr->fieldNames())
            FieldByName(name);
    return expr;
}

void TDataSet::refilter()
{
    CheckBrowseMode();
    if (d->m_filtered) endWindow(); // a filter here sees every row
    rebuildView();
    d->m_cursor = d->rows.viewEmpty() ? -1 : 0;
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = true;
    notifyLayout();
    afterScroll();
}

void TDataSet::setFilter(const QString &text)
{
    if (d->m_filtered && Active()) {
        d->m_filter = compileFilter(text); // a bad expression throws and changes nothing
        d->m_filterText = text;
        refilter();
        return;
    }
    d->m_filterText = text;
    d->m_filter.reset();
}

void TDataSet::setFiltered(bool filtered)
{
    if (filtered == d->m_filtered) return;
    d->m_filter = filtered ? compileFilter(d->m_filterText) : nullptr;
    d->m_filtered = filtered;
    if (Active()) refilter();
}

bool TDataSet::matches(DataRecord *record, const QList<TField *> &fields,
                       const QVariantList &values, TLocateOptions options)
{
    const Qt::CaseSensitivity cs =
        (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int k = 0; k < fields.size(); ++k) {
        TField *f = fields.at(k);
        const QVariant fv = recordValue(record, f);
        const QVariant &key = values.at(k);
        if (isNullValue(key)) {
            if (!isNullValue(fv)) return false;
            continue;
        }
        if (isNullValue(fv)) return false;
        if (f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar) {
            QString s = fv.toString();
            if (f->DataType() == TFieldType::ftFixedChar) s = trimRight(s);
            const QString k2 = key.toString();
            const bool last = k == fields.size() - 1;
            if ((options & loPartialKey) && last) {
                if (!s.startsWith(k2, cs)) return false;
            } else if (s.compare(k2, cs) != 0) {
                return false;
            }
            continue;
        }
        QVariant typed;
        try {
            typed = convertValue(f->DataType(), key);
        } catch (const EConvertError &) {
            return false;
        }
        if (compareValues(fv, typed) != 0) return false;
    }
    return true;
}

static QVariantList keyList(int fieldCount, const QVariant &keyValues)
{
    if (fieldCount > 1 && keyValues.typeId() == QMetaType::QVariantList) return keyValues.toList();
    return QVariantList{keyValues};
}

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const QList<TField *> fields = fieldList(keyFields);
    const QVariantList values = keyList(int(fields.size()), keyValues);
    if (values.size() != fields.size()) return false;
    // One text field by a text, the incremental search's case: each row's value is compared
    // where it lies, without a copy, against the key folded once.
    const TField *text = fields.size() == 1 && fields[0]->FieldKind() == TFieldKind::fkData &&
                                 fields[0]->DataType() == TFieldType::ftString &&
                                 values[0].typeId() == QMetaType::QString && !values[0].isNull()
                             ? fields[0]
                             : nullptr;
    const bool partial = options & loPartialKey;
    const bool folded = options & loCaseInsensitive;
    const QString key =
        text ? (folded ? values[0].toString().toCaseFolded() : values[0].toString()) : QString();
    if (text && key.size() != values[0].toString().size()) text = nullptr;
    const auto textMatches = [&](const DataRecord *rec) {
        const QVariant &v = rec->values.at(text->m_index);
        if (v.typeId() != QMetaType::QString || v.isNull())
            return matches(const_cast<DataRecord *>(rec), fields, values, options);
        const QString &s = *static_cast<const QString *>(v.constData());
        // Qt compares texts a character at a time, folded or not: different lengths never match.
        const qsizetype n = key.size();
        if (partial ? s.size() < n : s.size() != n) return false;
        if (!folded) return QStringView(s).left(n) == QStringView(key);
        const QChar *a = s.constData(), *b = key.constData();
        for (qsizetype j = 0; j < n; ++j) {
            char16_t c = a[j].unicode();
            if (c < 0x80) {
                if (c >= u'A' && c <= u'Z') c += 32;
            } else if (QChar::isSurrogate(c)) { // Qt's own folding of the pair
                return matches(const_cast<DataRecord *>(rec), fields, values, options);
            } else {
                c = QChar::toCaseFolded(c);
            }
            if (c != b[j].unicode()) return false;
        }
        return true;
    };
    if (d->window.windowed()) {
        const auto hit = [&](DataRecord *rec) {
            return text ? textMatches(rec) : matches(rec, fields, values, options);
        };
        if (const std::optional<bool> found = locateOnServer(fields, values, options, hit))
            return *found;
        // From the first row, the rows searched going as the window moves on; a miss comes
        // back to the record.
        const int back = std::max(RecNo() - 1, 0);
        if (d->window.base() > 0) {
            if (windowMoves())
                jumpTo(0);
            else
                prependRows(0);
        }
        for (int i = 0;; ++i) {
            if (i >= d->rows.viewSize()) {
                if (!d->m_moreRows) break;
                if (windowMoves()) {
                    d->m_cursor = d->rows.viewSize() - 1;
                    trimWindow();
                    i = d->m_cursor + 1;
                }
                FetchMore();
                --i;
                continue;
            }
            if (hit(d->rows.shown(i))) return landOn(i);
        }
        return comeBackTo(back);
    }
    for (int i = 0; i < d->rows.viewSize() || (d->m_moreRows && FetchMore() >= 0); ++i) {
        if (i >= d->rows.viewSize()) continue; // the packet held no visible row: read on
        DataRecord *rec = d->rows.shown(i);
        if (text ? textMatches(rec) : matches(rec, fields, values, options)) {
            if (BeforeScroll) BeforeScroll(this);
            d->m_cursor = i;
            d->m_eof = d->m_bof = false;
            afterScroll();
            return true;
        }
    }
    return false;
}

namespace
{
// The terms by which a server looks for the rows Locate may land on: every row where Locate's
// comparison holds satisfies them. None when a field is not a column of the rows read or of
// a type the server cannot compare; `never` when a key is no value of its field's type (no
// row matches it).
std::optional<QVector<TLocateTerm>> locateTerms(const QList<TField *> &fields,
                                                const QVariantList &values, TLocateOptions options,
                                                bool &never)
{
    QVector<TLocateTerm> terms;
    never = false;
    for (int k = 0; k < fields.size(); ++k) {
        const TField *f = fields.at(k);
        if (f->FieldKind() != TFieldKind::fkData) return std::nullopt;
        TLocateTerm t;
        t.column = f->FieldName();
        t.type = f->DataType();
        const QVariant &key = values.at(k);
        switch (t.type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
            if (!isNullValue(key)) t.value = key.toString();
            t.caseInsensitive = options & loCaseInsensitive;
            // A fixed-width text is compared without its trailing blanks: it begins with the key.
            t.prefix = ((options & loPartialKey) && k == fields.size() - 1) ||
                       t.type == TFieldType::ftFixedChar;
            break;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftFloat:
        case TFieldType::ftDateTime:
            try {
                t.value = convertValue(t.type, key);
            } catch (const EConvertError &) {
                never = true;
            }
            break;
        default:
            return std::nullopt;
        }
        terms << t;
    }
    return terms;
}
} // namespace

std::optional<bool> TDataSet::locateOnServer(const QList<TField *> &fields,
                                             const QVariantList &values, TLocateOptions options,
                                             const std::function<bool(DataRecord *)> &hit)
{
    bool never = false;
    const std::optional<QVector<TLocateTerm>> terms = locateTerms(fields, values, options, never);
    if (!terms) return std::nullopt;
    if (never) return false; // no row, held or not, holds such a key
    const int packet = std::max(d->m_packetRecords, 1);
    // The first of the view's rows from `from` on that Locate lands on, -1 for none.
    const auto firstHit = [&](int from) {
        for (int i = std::max(from, 0); i < d->rows.viewSize(); ++i)
            if (hit(d->rows.shown(i))) return i;
        return -1;
    };
    const int back = std::max(RecNo() - 1, 0);
    TDataPacket read;
    int at = -1;
    // The server answers which of its rows, from a row number on, comes first among those that
    // may match: `from` is where its search starts, and the rows before `from` are known to
    // hold no match.
    int from = 0;
    if (windowMoves()) {
        // The held rows are the server's as read. Held from the first row, they are searched
        // as they stand, as the rows after them would be read on.
        if (d->window.base() == 0) {
            const int i = firstHit(0);
            if (i >= 0) return landOn(i);
            if (!d->m_moreRows) return false;
            from = d->window.serverHeld();
        }
        bool moved = false;
        for (;;) {
            if (!fetchLocated(*terms, from, packet, true, read, at)) {
                if (!moved) return std::nullopt;
                throw EDatabaseError(msg::cursorGone());
            }
            if (at < 0) break;
            // The window jumps to the row found: the packet from it is held, the rows before it
            // are read when the cursor goes back to them.
            const int got = int(read.rows.size());
            holdPacket(read, at);
            moved = true;
            const int i = firstHit(0);
            if (i >= 0) return landOn(i);
            from = at + got;
        }
        if (!moved) return false;
    } else {
        // Changes are pending among the held rows, which therefore stay where they are and
        // as they stand: the server's rows before them are searched first, then the held rows
        // here, then the server's rows after them. A row found among the server's is read
        // with every row between it and the held ones, as the window cannot jump away from
        // rows with changes.
        while (from < d->window.base()) {
            if (!fetchLocated(*terms, from, 1, false, read, at)) return std::nullopt;
            if (at < 0 || at >= d->window.base()) break;
            const int base = d->window.base();
            // The rows put before the held ones (those others inserted there among them).
            const int shown = d->rows.viewSize();
            prependRows(at);
            const int i = firstHit(0);
            if (i >= 0 && i < d->rows.viewSize() - shown) return landOn(i);
            from = base;
        }
        const int i = firstHit(0);
        if (i >= 0) return landOn(i);
        while (d->m_moreRows) {
            const int end = d->window.heldTo();
            const int shown = d->rows.viewSize();
            if (!fetchLocated(*terms, end, 1, false, read, at)) return std::nullopt;
            if (at < 0) break;
            while (d->m_moreRows && d->window.heldTo() <= at)
                FetchMore(std::max(packet, at - (d->window.heldTo()) + 1));
            const int j = firstHit(shown);
            if (j >= 0) return landOn(j);
        }
    }
    return comeBackTo(back);
}

bool TDataSet::landOn(int row)
{
    if (BeforeScroll) BeforeScroll(this);
    d->m_cursor = row;
    trimWindow();
    d->m_eof = d->m_bof = false;
    afterScroll();
    return true;
}

bool TDataSet::comeBackTo(int back)
{
    holdRow(back);
    d->m_cursor =
        d->rows.viewEmpty() ? -1 : std::clamp(back - d->window.base(), 0, d->rows.viewSize() - 1);
    trimWindow();
    return false;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields)
{
    if (!Active()) return QVariant();
    const QList<TField *> fields = fieldList(keyFields);
    const QList<TField *> results = fieldList(resultFields);
    const auto answer = [&](DataRecord *rec) -> QVariant {
        if (!rec) return QVariant();
        if (results.size() == 1) return recordValue(rec, results.first());
        QVariantList out;
        for (TField *r : results)
            out << recordValue(rec, r);
        return out;
    };
    // Lookup fields ask once per row shown: over data fields, the answer comes from an index of
    // the visible rows, made on first use and dropped when the rows change.
    const auto numeric = [](TFieldType t) {
        return t == TFieldType::ftSmallint || t == TFieldType::ftInteger ||
               t == TFieldType::ftFloat;
    };
    // With one key field the key is the value itself (keyList would wrap it).
    if (fields.size() == 1 && fields.first()->FieldKind() == TFieldKind::fkData &&
        numeric(fields.first()->DataType()) && !isNullValue(keyValues)) {
        const TField *f = fields.first();
        double x = 0;
        try {
            x = convertValue(f->DataType(), keyValues).toDouble();
        } catch (const EConvertError &) {
            return QVariant(); // no number is equal to it
        }
        FetchAll();
        return answer(d->lookups.findNumber(keyFields, d->rows, f, x));
    }
    const QVariantList values = keyList(int(fields.size()), keyValues);
    if (values.size() != fields.size()) return QVariant();
    if (const auto key = LookupIndex::textKey(fields, [&](int k) { return values.at(k); })) {
        FetchAll();
        return answer(d->lookups.findText(keyFields, d->rows, fields, *key));
    }
    for (int i = 0; i < d->rows.viewSize() || (d->m_moreRows && FetchMore() >= 0); ++i) {
        if (i >= d->rows.viewSize()) continue;
        DataRecord *rec = d->rows.shown(i);
        if (matches(rec, fields, values, 0)) return answer(rec);
    }
    return QVariant();
}

} // namespace vxl
