#pragma once
// A column of a dataset as the classic data layer knows it: data, calculated or lookup; typed;
// with label, display format, required flag, provider flags and validation and change events.
// A field reads and writes the dataset's active record buffer.

#include "platform/protocol/Params.h"

#include <QDateTime>
#include <functional>

namespace vxl
{

class TDataSet;

enum class TFieldKind { fkData, fkCalculated, fkLookup };

class VXLPLATFORM_EXPORT TField
{
public:
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size = 0,
           TFieldKind kind = TFieldKind::fkData);
    virtual ~TField() = default;

    TDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    // The component name a form resource gives the field (QryNmMovtocod_cuen).
    const QString &Name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    TFieldType DataType() const { return m_type; }
    TFieldKind FieldKind() const { return m_kind; }
    bool isCalculatedOrLookup() const { return m_kind != TFieldKind::fkData; }
    int Size() const { return m_size; }
    int Index() const { return m_index; }

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    const QString &DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }
    bool Required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void setProviderFlags(TProviderFlags flags) { m_providerFlags = flags; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int DisplayWidth() const;

    // Lookup definition: KeyFields of this dataset, matched against LookupKeyFields of
    // LookupDataSet, give LookupResultField.
    TDataSet *LookupDataSet() const { return m_lookupDataSet; }
    void setLookupDataSet(TDataSet *dataSet) { m_lookupDataSet = dataSet; }
    const QString &KeyFields() const { return m_keyFields; }
    void setKeyFields(const QString &fields) { m_keyFields = fields; }
    const QString &LookupKeyFields() const { return m_lookupKeyFields; }
    void setLookupKeyFields(const QString &fields) { m_lookupKeyFields = fields; }
    const QString &LookupResultField() const { return m_lookupResultField; }
    void setLookupResultField(const QString &field) { m_lookupResultField = field; }

    QVariant Value() const;
    void setValue(const QVariant &value);
    bool IsNull() const;
    void Clear() { setValue(QVariant()); }

    QString AsString() const;
    // Text as a person types it: a number is read with the session's separators, the way the
    // field shows it (its display text is always taken back); text that could mean two numbers
    // is refused and the field keeps its value. valueOfText reads it without assigning (a value
    // typed into a query condition); EConvertError says what is wrong.
    void setAsString(const QString &text);
    QVariant valueOfText(const QString &text) const;
    // The same, with numbers written by other settings than the session's (a file that declares
    // its own decimal separator).
    QVariant valueOfText(const QString &text, const FormatSettings &numbers) const;
    int AsInteger() const;
    void setAsInteger(int value) { setValue(value); }
    double AsFloat() const;
    void setAsFloat(double value) { setValue(value); }
    QDateTime AsDateTime() const;
    void setAsDateTime(const QDateTime &value) { setValue(value); }
    QByteArray AsBytes() const;

    // Text shown in a grid (display format applied) and text offered for editing.
    QString DisplayText() const;
    QString Text() const;
    void setText(const QString &text) { setAsString(text); }
    QString textOf(const QVariant &value, bool display) const;

    // OnValidate sees the new value in the field; throwing rejects it and the old value stays.
    std::function<void(TField *)> OnValidate;
    std::function<void(TField *)> OnChange;

    // Checks range and length, converting to the field's representation; a text for a number
    // is read as valueOfText reads it.
    QVariant coerce(const QVariant &value) const;

private:
    bool typedAsNumber() const; // text for it is read as a typed number
    friend class TDataSet;
    TDataSet *m_dataSet;
    QString m_fieldName;
    QString m_name;
    TFieldType m_type;
    int m_size;
    TFieldKind m_kind;
    int m_index = -1; // slot in the record's data or calculated values
    QString m_displayLabel;
    QString m_displayFormat;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_tag = 0;
    TProviderFlags m_providerFlags = kDefaultProviderFlags;
    TDataSet *m_lookupDataSet = nullptr;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
};

} // namespace vxl
