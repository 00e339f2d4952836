// The calls of the pages: each names its endpoint, builds its request and reads its reply into
// the result the page is given.

#include "services/ApiClient.h"

#include "services/ServiceCatalogue.h"

void ApiClient::fetchServiceCatalogue(CatalogueCallback callback)
{
    get(QStringLiteral("AI/v2/GetServiceModel"), [callback](const ApiResponse &response) {
        if (callback)
            callback(serviceCatalogueFromResponse(response));
    });
}
