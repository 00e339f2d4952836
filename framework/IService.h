#pragma once

namespace Framework {

// Optional life cycle of a registered service: started by AppContext::initializeAll in
// registration order and stopped by AppContext::shutdown in reverse order.
class IService
{
public:
    virtual ~IService() = default;
    virtual void initialize() = 0;
    virtual void shutdown() = 0;
};

} // namespace Framework
