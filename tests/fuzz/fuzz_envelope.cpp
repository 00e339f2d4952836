// Reply bodies of the chat service: the envelope, the lenient object reader and the chat result.
#include "services/ApiClient.h"
#include "services/LenientJson.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzSupport::bytes(data, size);
    const ApiResponse response = ApiClient::parseResponse(body);
    ApiClient::parseChatResult(response.data);
    if (const auto object = LenientJson::readObject(body))
        ApiClient::parseChatResult(*object);
    ApiClient::bodyForLog(body);
    return 0;
}
