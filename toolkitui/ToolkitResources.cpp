#include "toolkitui/ToolkitResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerToolkitBundle()
{
    Q_INIT_RESOURCE(toolkitui);
}

static void unregisterToolkitBundle()
{
    Q_CLEANUP_RESOURCE(toolkitui);
}

namespace {

// Registers the bundle when the program loads and unregisters it when it exits.
struct StaticRegistration
{
    StaticRegistration() { registerToolkitBundle(); }
    ~StaticRegistration() { unregisterToolkitBundle(); }
    StaticRegistration(const StaticRegistration &) = delete;
    StaticRegistration &operator=(const StaticRegistration &) = delete;
};

const StaticRegistration staticRegistration;

} // namespace

namespace ToolkitUI {

void initToolkitResources()
{
    registerToolkitBundle();
}

} // namespace ToolkitUI
