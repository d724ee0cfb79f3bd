#pragma once
// The parameters of a statement, by name, as a client dataset sends them to its provider.

#include "DbTypes.h"

namespace vxl
{

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class VXLPLATFORM_EXPORT TParam
{
public:
    TParam(const QString &name = QString(), TFieldType type = TFieldType::ftUnknown,
           TParamType paramType = TParamType::ptUnknown)
        : m_name(name), m_type(type), m_paramType(paramType)
    {
    }
    const QString &Name() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    void setDataType(TFieldType type) { m_type = type; }
    TParamType ParamType() const { return m_paramType; }
    void setParamType(TParamType type) { m_paramType = type; }
    const QVariant &Value() const { return m_value; }
    // A param of known type converts what it is given; an untyped one takes the value's type.
    void setValue(const QVariant &value);
    bool IsNull() const { return isNullValue(m_value); }
    void Clear() { m_value = QVariant(); }
    void setAsSmallInt(int value);
    void setAsInteger(int value);
    void setAsString(const QString &value);
    void setAsFloat(double value);
    void setAsDateTime(const QDateTime &value);
    QString AsString() const { return m_value.toString(); }
    int AsInteger() const { return m_value.toInt(); }

private:
    QString m_name;
    TFieldType m_type;
    TParamType m_paramType;
    QVariant m_value;
};

class VXLPLATFORM_EXPORT TParams
{
public:
    int Count() const { return int(m_items.size()); }
    TParam &operator[](int i) { return m_items[i]; }
    const TParam &operator[](int i) const { return m_items[i]; }
    TParam &CreateParam(TFieldType type, const QString &name, TParamType paramType);
    // Case-insensitive; ParamByName throws naming the owner when absent.
    TParam *FindParam(const QString &name);
    const TParam *FindParam(const QString &name) const;
    TParam &ParamByName(const QString &name);
    void Clear() { m_items.clear(); }
    void setOwnerName(const QString &name) { m_owner = name; }

private:
    QVector<TParam> m_items;
    QString m_owner;
};

} // namespace vxl
