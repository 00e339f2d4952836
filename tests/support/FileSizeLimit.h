#pragma once

#include <QtGlobal>

namespace TestSupport {

// Lowers this process's file size limit for as long as the object lives, the way a full disk
// refuses a write: a write past the limit fails (SIGXFSZ is ignored meanwhile). Only the soft
// limit changes, so it can be raised again. isActive() tells whether it worked here.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
    quint64 m_previous = 0;
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace TestSupport
