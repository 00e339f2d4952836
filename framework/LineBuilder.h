#pragma once

#include <QString>
#include <QStringList>

#include <type_traits>

namespace Framework {

// Fills "%1", "%2", ... in one pass: an argument's own text is never scanned again, and "%1"
// does not match the start of "%10". Placeholders without an argument stay as they are.
QString fillPlaceholders(const QString &format, const QStringList &args);

// The shared argument collection of the one-statement log-line builders.
template<typename Derived> class LineBuilder
{
public:
    Derived &arg(const QString &value)
    {
        m_args.append(value);
        return static_cast<Derived &>(*this);
    }
    Derived &arg(int value) { return arg(QString::number(value)); }
    Derived &arg(qint64 value) { return arg(QString::number(value)); }
    Derived &arg(double value) { return arg(QString::number(value, 'g', 6)); }
    template<typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    Derived &arg(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return arg(QString::number(static_cast<qint64>(value)));
        else
            return arg(QString::number(static_cast<quint64>(value)));
    }

protected:
    explicit LineBuilder(QString format)
        : m_format(std::move(format))
    {}
    LineBuilder(const LineBuilder &) = delete;
    LineBuilder &operator=(const LineBuilder &) = delete;
    ~LineBuilder() = default;

    QString text() const { return fillPlaceholders(m_format, m_args); }

private:
    QString m_format;
    QStringList m_args;
};

} // namespace Framework
