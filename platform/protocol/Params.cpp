/*
 * Holds statement parameters in a list searched by name, each pairing a value with a field type.
 * The type settles on the first recognised value and then governs later setValue calls, while the
 * setAs methods replace both without conversion.
 */
#include "Params.h"
#include "platform/rtl/RtlConsts.h"

namespace vxl
{

void TParam::setValue(const QVariant &value)
{
    if (m_type == TFieldType::ftUnknown) {
        m_value = value;
        switch (value.typeId()) {
        case QMetaType::Int:
            m_type = TFieldType::ftInteger;
            break;
        case QMetaType::Double:
            m_type = TFieldType::ftFloat;
            break;
        case QMetaType::QString:
            m_type = TFieldType::ftString;
            break;
        case QMetaType::QDateTime:
            m_type = TFieldType::ftDateTime;
            break;
        case QMetaType::QByteArray:
            m_type = TFieldType::ftBlob;
            break;
        // A null or a type not listed, such as a 64-bit integer, is stored as it is and leaves the
        // type open, so a later value can still set it.
        default:
            break;
        }
        return;
    }
    // After a first value of 5 the type is ftInteger, so a later text "7" goes through
    // convertValue as an integer.
    m_value = convertValue(m_type, value);
}

void TParam::setAsSmallInt(int value)
{
    m_type = TFieldType::ftSmallint;
    m_value = value;
}

void TParam::setAsInteger(int value)
{
    m_type = TFieldType::ftInteger;
    m_value = value;
}

void TParam::setAsString(const QString &value)
{
    m_type = TFieldType::ftString;
    m_value = value;
}

void TParam::setAsFloat(double value)
{
    m_type = TFieldType::ftFloat;
    m_value = value;
}

void TParam::setAsDateTime(const QDateTime &value)
{
    m_type = TFieldType::ftDateTime;
    m_value = value;
}

TParam &TParams::CreateParam(TFieldType type, const QString &name, TParamType paramType)
{
    // Duplicate names are not checked; lookups return the earliest. The returned reference may
    // dangle once another parameter is appended.
    m_items.append(TParam(name, type, paramType));
    return m_items.last();
}

TParam *TParams::FindParam(const QString &name)
{
    for (TParam &p : m_items)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

const TParam *TParams::FindParam(const QString &name) const
{
    for (const TParam &p : m_items)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name)
{
    if (TParam *p = FindParam(name)) return *p;
    throw EDatabaseError(msg::paramNotFound().arg(m_owner, name));
}

} // namespace vxl
