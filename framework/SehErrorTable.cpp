/*
 * Holds a fixed table of structured-exception codes, each with a name and a message, and finds a
 * code in it by a linear scan.
 */
#include "framework/SehErrorTable.h"

namespace Framework {

const std::array<SehErrorEntry, 9> &sehErrorTable()
{
    // A function-local static, built once on first use and then shared by every caller.
    static const std::array<SehErrorEntry, 9> table{{
        {0xC0000005u, QStringLiteral("E_SEH_ACCESS_VIOLATION"), QStringLiteral("访问违规(空指针/越界)")},
        {0xC000008Cu, QStringLiteral("E_SEH_ARRAY_BOUNDS"), QStringLiteral("数组越界")},
        {0xC0000094u, QStringLiteral("E_SEH_DIVIDE_BY_ZERO"), QStringLiteral("除零")},
        {0xC00000FDu, QStringLiteral("E_SEH_STACK_OVERFLOW"), QStringLiteral("栈溢出")},
        {0xC000001Du, QStringLiteral("E_SEH_ILLEGAL_INSTRUCTION"), QStringLiteral("非法指令")},
        {0xC0000096u, QStringLiteral("E_SEH_PRIV_INSTRUCTION"), QStringLiteral("特权指令")},
        {0xC0000025u, QStringLiteral("E_SEH_NONCONTINUABLE"), QStringLiteral("不可继续异常")},
        {0xC0000374u, QStringLiteral("E_SEH_HEAP_CORRUPTION"), QStringLiteral("堆损坏")},
        {0xC0000409u, QStringLiteral("E_SEH_STACK_BUFFER_OVERRUN"), QStringLiteral("栈缓冲区溢出(/GS)")},
    }};
    return table;
}

bool lookupSehCode(std::uint32_t code, QString *name, QString *message)
{
    // The first row with the code wins; either output pointer may be null to skip that field.
    for (const SehErrorEntry &entry : sehErrorTable()) {
        if (entry.code == code) {
            if (name)
                *name = entry.name;
            if (message)
                *message = entry.message;
            return true;
        }
    }
    return false;
}

} // namespace Framework
