#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace Platform {

// What went wrong, so that a caller can choose what to do without reading the message.
enum class ErrorKind {
    Io,         // a file or folder could not be made, opened, read or written
    Network,    // the service gave no usable answer
    Parse,      // bytes that are not what they should be (JSON, records)
    TooLarge,   // more than the bound allows
    Refused,    // the service answered no
    NotAnImage, // bytes that are no picture of a known type
    Cancelled,  // stopped on request
};

// Why something failed: a Chinese message for the person and the system's reason for the log.
struct Failure
{
    ErrorKind kind = ErrorKind::Io;
    QString message;
    QString detail;
};

// The value an operation made, or why it made none.
template<typename T> class [[nodiscard]] Result
{
public:
    Result() = default;
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {}
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure))
    {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const Failure &failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, Failure> m_state;
};

// An operation without a value: it succeeded, or it failed for a reason.
template<> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure)
        : m_failure(std::move(failure))
    {}

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    const Failure &failure() const { return m_failure.value(); }

private:
    std::optional<Failure> m_failure;
};

} // namespace Platform
