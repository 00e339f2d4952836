#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace Framework {

struct SehErrorEntry
{
    std::uint32_t code;
    QString name;
    QString message;
};

// The nine structured-exception codes the application knows by name.
const std::array<SehErrorEntry, 9> &sehErrorTable();

// On a match stores the row's name and message and returns true; otherwise leaves both untouched.
bool lookupSehCode(std::uint32_t code, QString *name, QString *message);

} // namespace Framework
