#pragma once

#include <stdexcept>
#include <string>

namespace Framework {

// Configuration failures: code is "E_CONFIG_IO", "E_CONFIG_SIZE", "E_CONFIG_PARSE" or "E_CONFIG_TYPE".
class ConfigError : public std::runtime_error
{
public:
    ConfigError(std::string code, const std::string &message)
        : std::runtime_error(message)
        , m_code(std::move(code))
    {}

    const std::string &code() const noexcept { return m_code; }

private:
    std::string m_code;
};

} // namespace Framework
